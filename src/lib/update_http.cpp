/*
 * Implements the updater's HTTP GET on libcurl and follows redirects by hand, so every hop is
 * checked before it is fetched. get loops over hops. On each hop the address must be https, or
 * loopback http when the transport allows it, and the stop token is checked. get_once then
 * performs one transfer without following redirects and reports any redirect target.
 * curl_update_get wraps this in the UpdateHttpGet function the updater takes. http_status_text
 * formats statuses for error messages.
 */
#include "lib/update_http.hpp"

#include <curl/curl.h>

#include <memory>

#include "shell/text_limits.hpp"
#include "shell/url_scope.hpp"

namespace quorv {
namespace {

// This is libcurl's write callback; returning fewer bytes than given would abort the transfer, so
// the full count is reported after appending.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

constexpr int kMaxRedirects = 10;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Status check_update_address(const std::string& url, const UpdateTransport& transport) {
  auto parsed = parse_url(url);
  if (parsed) {
    const auto& origin = parsed.value().origin;
    if (origin.scheme == "https") return success();
    // Plain http passes only for a loopback host and only when the transport allows it; an
    // unparsable URL falls through to the refusal.
    if (origin.scheme == "http" && transport.allow_loopback_http && is_loopback_host(origin.host)) {
      return success();
    }
  }
  return fail("update address not allowed (https only): " + shortened(url));
}

// Returning nonzero makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, so a stop request ends
// even a transfer already in progress.
int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(data)->stop_requested() ? 1 : 0;
}

struct Hop {
  UpdateHttpResponse response;
  std::string redirect;  // empty unless the answer is a redirect
};

Result<Hop> get_once(const std::string& url, const std::string& accept,
                     const UpdateTransport& transport) {
  // The function-local static runs curl_global_init once, thread-safely under C++ rules, and
  // remembers a failure for every later call.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return fail("the HTTP library could not be initialised");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("the HTTP library could not be initialised");
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(
      curl_slist_append(nullptr, ("Accept: " + accept).c_str()));

  Hop hop;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Redirects are followed by the caller, each target checked first.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer (under 1 byte/s for a minute) is given up rather than waited on for ever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Without NOSIGNAL libcurl may use signals for timeouts, which a transfer on a worker thread
  // must avoid.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Quorvix-updater");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop.response.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transport.stop);
  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_ABORTED_BY_CALLBACK)
    return fail("the transfer was stopped: the program is ending");
  // The error buffer holds libcurl's detailed message when it wrote one; otherwise the generic
  // text for the code is used.
  if (code != CURLE_OK) return fail(error[0] != '\0' ? error : curl_easy_strerror(code));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &hop.response.status);
  char* location = nullptr;
  curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
  // A redirect status without a target leaves redirect empty, so the caller returns that 3xx
  // response as the final answer.
  if (is_redirect(hop.response.status) && location != nullptr) hop.redirect = location;
  return hop;
}

Result<UpdateHttpResponse> get(const std::string& url, const std::string& accept,
                               const UpdateTransport& transport) {
  std::string next = url;
  for (int redirects = 0;; ++redirects) {
    if (auto allowed = check_update_address(next, transport); !allowed)
      return fail(allowed.error());
    if (transport.stop.stop_requested())
      return fail("the transfer was stopped: the program is ending");
    auto hop = get_once(next, accept, transport);
    if (!hop) return fail(hop.error());
    if (hop.value().redirect.empty()) return std::move(hop.value().response);
    // With kMaxRedirects at 10, the original request plus ten redirected ones are allowed; an
    // eleventh redirect fails.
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

std::string http_status_text(long status) {
  const char* reason = "";
  switch (status) {
    case 200:
      reason = "OK";
      break;
    case 204:
      reason = "No Content";
      break;
    case 301:
      reason = "Moved Permanently";
      break;
    case 302:
      reason = "Found";
      break;
    case 304:
      reason = "Not Modified";
      break;
    case 400:
      reason = "Bad Request";
      break;
    case 401:
      reason = "Unauthorized";
      break;
    case 403:
      reason = "Forbidden";
      break;
    case 404:
      reason = "Not Found";
      break;
    case 408:
      reason = "Request Timeout";
      break;
    case 410:
      reason = "Gone";
      break;
    case 429:
      reason = "Too Many Requests";
      break;
    case 500:
      reason = "Internal Server Error";
      break;
    case 502:
      reason = "Bad Gateway";
      break;
    case 503:
      reason = "Service Unavailable";
      break;
    case 504:
      reason = "Gateway Timeout";
      break;
    default:
      break;
  }
  std::string text = std::to_string(status);
  // Unlisted statuses get only the number, so 418 gives "418".
  if (reason[0] != '\0') text += std::string(" ") + reason;
  return text;
}

}  // namespace quorv
