/*
 * Parses addresses with libcurl's URL API and decides whether their origin lies in a fixed scope.
 * parse_url() refuses backslashes, credentials and schemes other than http and https. It
 * lowercases the scheme and host, resolves the default port and keeps curl's normalized form.
 * UrlScope keeps the origins that parse, and allowed_url() returns the normalized address only
 * when its origin equals one of them and is https, or loopback http when that is enabled.
 */
#include "shell/url_scope.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "quorv/app_config.hpp"
#include "shell/text_limits.hpp"

namespace quorv {
namespace {

// Together with CurlText, releases the curl handle and the text curl allocated on every return
// path, including the early failures.
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

Result<std::string> url_part(CURLU* handle, CURLUPart part, unsigned int flags) {
  CurlText out;
  const CURLUcode code = curl_url_get(handle, part, &out.text, flags);
  // A null text counts as failure even when the code is CURLUE_OK.
  if (code != CURLUE_OK || out.text == nullptr) return fail(curl_url_strerror(code));
  return std::string(out.text);
}

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

}  // namespace

std::string url_not_allowed_text(std::string_view url) {
  return "url not allowed on the configured scope: " + shortened(url);
}

Result<ParsedUrl> parse_url(std::string_view url) {
  // A backslash is refused before curl parses the address.
  if (url.find('\\') != std::string_view::npos) return fail("backslash in address");
  CurlUrl handle(curl_url());
  if (!handle) return fail("out of memory");
  const std::string text(url);
  const CURLUcode code =
      curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_DISALLOW_USER);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));

  auto scheme = url_part(handle.get(), CURLUPART_SCHEME, 0);
  if (!scheme) return fail(scheme.error());
  ParsedUrl parsed;
  parsed.origin.scheme = lower_ascii(std::move(scheme).value());
  if (parsed.origin.scheme != "http" && parsed.origin.scheme != "https") {
    return fail("not an http or https address");
  }
  auto host = url_part(handle.get(), CURLUPART_HOST, 0);
  if (!host) return fail(host.error());
  parsed.origin.host = lower_ascii(std::move(host).value());
  auto port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port) return fail(port.error());
  const std::string& port_text = port.value();
  const auto [end, error] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), parsed.origin.port);
  // The whole text must be digits that fit the port type. Trailing characters or an overflow fail.
  if (error != std::errc() || end != port_text.data() + port_text.size()) {
    return fail("bad port " + port_text);
  }
  auto normalized = url_part(handle.get(), CURLUPART_URL, 0);
  if (!normalized) return fail(normalized.error());
  parsed.normalized = std::move(normalized).value();
  return parsed;
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

UrlScope::UrlScope(const std::vector<std::string>& origins, bool allow_loopback_http)
    : allow_loopback_http_(allow_loopback_http) {
  for (const auto& origin : origins) {
    // An origin that does not parse is dropped without an error.
    auto parsed = parse_url(origin);
    if (parsed) origins_.push_back(std::move(parsed).value().origin);
  }
}

UrlScope UrlScope::built_in() {
  std::vector<std::string> origins{std::string(config::kServiceOrigin)};
  for (const auto host : config::kFileHosts) origins.emplace_back(host);
  return UrlScope(origins, config::kAllowLoopbackHttp);
}

bool UrlScope::origin_allowed(const UrlOrigin& origin) const {
  // The scheme is part of the comparison, so plain http to an https origin never matches; an http
  // origin can only be reached when it is loopback and the build allows it.
  const bool secure = origin.scheme == "https";
  const bool loopback_http =
      origin.scheme == "http" && allow_loopback_http_ && is_loopback_host(origin.host);
  if (!secure && !loopback_http) return false;
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

Result<std::string> UrlScope::allowed_url(std::string_view url) const {
  // Said as it is: a huge address is not refused for its origin, which may well be allowed.
  if (url.size() > kMaxAddressBytes) {
    return fail("url too long: " + std::to_string(url.size()) + " bytes, at most " +
                std::to_string(kMaxAddressBytes));
  }
  auto parsed = parse_url(url);
  // A parse failure and an origin outside the scope give the same text.
  if (!parsed || !origin_allowed(parsed.value().origin)) return fail(url_not_allowed_text(url));
  return std::move(parsed).value().normalized;
}

Status UrlScope::check(std::string_view url) const {
  // The same check as allowed_url(), with the normalized address discarded.
  auto allowed = allowed_url(url);
  if (!allowed) return fail(allowed.error());
  return success();
}

}  // namespace quorv
