#pragma once
// The addresses the pages' HTTP requests may reach: the service origin and the file hosts, any path
// and query on them. Only https, except loopback http origins in builds that point at the reference
// service.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quorv {

// Addresses longer than this are refused as too long before anything else looks at them.
inline constexpr std::size_t kMaxAddressBytes = 64 * 1024;

// An origin as libcurl's URL parser reads it: scheme and host in lower case, the port filled in
// from the scheme's default when the address names none.
struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::uint32_t port = 0;

  bool operator==(const UrlOrigin&) const = default;
};

// A parsed absolute address: its origin and the parser's own serialisation of it.
struct ParsedUrl {
  UrlOrigin origin;
  std::string normalized;
};

// Parses an absolute http(s) address. Addresses with user information (`user@host`) or a backslash
// are refused: nothing the pages reach needs them, and they are the usual ways of making one parser
// see another host than the next.
Result<ParsedUrl> parse_url(std::string_view url);

bool is_loopback_host(std::string_view host);

class UrlScope {
 public:
  // `origins` are "scheme://host[:port]" texts. An http origin is kept only when it is a loopback
  // origin and `allow_loopback_http` is set; other entries that do not parse are left out.
  UrlScope(const std::vector<std::string>& origins, bool allow_loopback_http);
  // The service origin and the file hosts this program was built with.
  static UrlScope built_in();

  Status check(std::string_view url) const;
  // The address as it is to be sent (the parser's serialisation), or the refusal.
  Result<std::string> allowed_url(std::string_view url) const;

  const std::vector<UrlOrigin>& origins() const { return origins_; }

 private:
  bool origin_allowed(const UrlOrigin& origin) const;

  std::vector<UrlOrigin> origins_;
  bool allow_loopback_http_;
};

std::string url_not_allowed_text(std::string_view url);

}  // namespace quorv
