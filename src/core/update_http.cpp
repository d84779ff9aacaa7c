/*
 * Implements the updater's GET by following redirects by hand. Before each hop, the address is
 * checked against the transport's rules and a pending stop is checked. get_once then runs a single
 * exchange that reports a redirect target rather than following it. A stop that arrives during an
 * exchange cancels it through a StopNotice, and both stop paths fail with kStoppedText.
 * curl_update_get moves the transport into the returned function.
 */
#include "core/update_http.hpp"

#include <stop_token>
#include <variant>

#include "platform/stop_notice.hpp"
#include "shell/http_client.hpp"
#include "shell/text_limits.hpp"
#include "shell/url_scope.hpp"

namespace quorv {
namespace {

// Redirects are counted from 0, so the first request plus up to ten redirects are fetched. An
// eleventh redirect answer fails.
constexpr int kMaxRedirects = 10;

Status check_update_address(const std::string& url, const UpdateTransport& transport) {
  auto parsed = parse_url(url);
  if (parsed) {
    const auto& origin = parsed.value().origin;
    if (origin.scheme == "https") return success();
    // Plain http passes only with the flag set and a loopback host. An address that does not parse
    // falls through to the failure.
    if (origin.scheme == "http" && transport.allow_loopback_http && is_loopback_host(origin.host)) {
      return success();
    }
  }
  return fail("update address not allowed (https only): " + shortened(url));
}

constexpr const char* kStoppedText = "the transfer was stopped: the program is ending";

struct Hop {
  UpdateHttpResponse response;
  std::string redirect;  // empty unless the answer is a redirect
};

Result<Hop> get_once(const std::string& url, const std::string& accept,
                     const UpdateTransport& transport) {
  HttpExchange exchange;
  exchange.url = url;
  exchange.header_lines.push_back("Accept: " + accept);
  exchange.user_agent = "Quorvix-updater";
  // A stalled transfer is given up rather than waited on for ever.
  exchange.give_up_when_stalled = true;
  HttpCancel cancel;
  // The program's end cancels the transfer at once, wherever it is.
  const StopNotice on_stop(transport.stop, [&cancel] { cancel.cancel(); });
  auto outcome = run_http_exchange(exchange, cancel);
  if (auto* error = std::get_if<HttpError>(&outcome)) {
    // A cancel from the stop notice gives the same text as a stop seen before the hop.
    if (error->kind == HttpFailure::Cancelled) return fail(kStoppedText);
    return fail(error->text);
  }
  auto& answer = std::get<HttpAnswer>(outcome);
  // For a redirect answer, the status and body are carried along but discarded by get, which only
  // follows the redirect URL.
  return Hop{UpdateHttpResponse{answer.status, std::move(answer.body)},
             std::move(answer.redirect_url)};
}

Result<UpdateHttpResponse> get(const std::string& url, const std::string& accept,
                               const UpdateTransport& transport) {
  std::string next = url;
  for (int redirects = 0;; ++redirects) {
    if (auto allowed = check_update_address(next, transport); !allowed)
      return fail(allowed.error());
    // The stop is checked after the address check and before any connection is made for this hop.
    if (transport.stop.stop_requested()) return fail(kStoppedText);
    auto hop = get_once(next, accept, transport);
    if (!hop) return fail(hop.error());
    // An empty redirect makes this answer final, whatever its status. Judging the status is left
    // to the caller.
    if (hop.value().redirect.empty()) return std::move(hop.value().response);
    if (redirects == kMaxRedirects) return fail("too many redirects");
    next = std::move(hop.value().redirect);
  }
}

}  // namespace

UpdateHttpGet curl_update_get(UpdateTransport transport) {
  return [transport = std::move(transport)](const std::string& url, const std::string& accept) {
    return get(url, accept, transport);
  };
}

}  // namespace quorv
