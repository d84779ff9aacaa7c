/*
 * Decides whether a share link may be read and whether its host's addresses may be reached.
 * check_share_link trims the link, parses it with libcurl's URL API and enforces the scheme,
 * credential and port rules. It then matches the host exactly against the platform table and
 * collects every host of the matching platform. check_host_addresses takes the host's pinned
 * address or resolves it, and refuses when any address fails is_public_v4 or is_public_v6.
 */
#include "share_address.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quorv::service {
namespace {

// Links longer than this are refused as malformed before parsing.
constexpr std::size_t kMaxLinkLength = 2048;
constexpr const char* kBadLink = "链接格式不正确，请复制完整的分享链接";
constexpr const char* kUnsupported = "暂不支持该链接，请复制支持平台的分享链接";
constexpr const char* kForbiddenAddress = "该链接指向的地址不允许访问";
constexpr const char* kUnreachable = "无法访问该分享链接，请检查网络后重试";

// Lowercases byte by byte; the unsigned char cast keeps bytes above 127 valid for tolower.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Returns nothing when libcurl has no such part, such as a link without a port or user. libcurl's
// allocated copy is freed after it is copied.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text = value;
  curl_free(value);
  return text;
}

// Compares the top prefix bits; prefix 0 is special-cased because shifting a 32-bit value by 32 is
// undefined. For example, prefix 8 gives the mask 0xFF000000.
bool in_v4_range(std::uint32_t address, std::uint32_t network, int prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == (network & mask);
}

// a is in host byte order; an address is public when it falls in none of the listed ranges.
bool is_public_v4(std::uint32_t a) {
  struct Range {
    std::uint32_t network;
    int prefix;
  };
  static constexpr Range kNotPublic[] = {
      {0x00000000, 8},   // "this" network
      {0x0A000000, 8},   // private
      {0x64400000, 10},  // shared (carrier-grade NAT)
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local
      {0xAC100000, 12},  // private
      {0xC0000000, 24},  // protocol assignments
      {0xC0000200, 24},  // documentation
      {0xC0A80000, 16},  // private
      {0xC6120000, 15},  // benchmarking
      {0xC6336400, 24},  // documentation
      {0xCB007100, 24},  // documentation
      {0xE0000000, 4},   // multicast
      {0xF0000000, 4},   // reserved and broadcast
  };
  return std::none_of(std::begin(kNotPublic), std::end(kNotPublic),
                      [a](const Range& r) { return in_v4_range(a, r.network, r.prefix); });
}

bool is_public_v6(const in6_addr& a) {
  const std::uint8_t* b = a.s6_addr;
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static constexpr std::uint8_t kNat64Prefix[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  // Reads the four bytes starting at index i as a big-endian IPv4 value.
  const auto v4_at = [b](int i) {
    return (static_cast<std::uint32_t>(b[i]) << 24) | (static_cast<std::uint32_t>(b[i + 1]) << 16) |
           (static_cast<std::uint32_t>(b[i + 2]) << 8) | b[i + 3];
  };
  // IPv4 inside IPv6 is judged as the IPv4 address it carries.
  if (std::memcmp(b, kMappedPrefix, 12) == 0 || std::memcmp(b, kNat64Prefix, 12) == 0) {
    return is_public_v4(v4_at(12));
  }
  // 6to4 (2002::/16) reaches the IPv4 address in its next 32 bits.
  if (b[0] == 0x20 && b[1] == 0x02) return is_public_v4(v4_at(2));
  // Teredo (2001:0::/32) carries its client's address inverted in the last 32 bits.
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0) {
    // Both the inverted client address and the server address in bytes 4 to 7 must be public.
    return is_public_v4(~v4_at(12)) && is_public_v4(v4_at(4));
  }
  // The checks from here on apply only to native IPv6 addresses.
  if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a)) return false;
  if (b[0] == 0xFF) return false;                           // multicast
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;  // link-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;  // site-local (deprecated)
  if ((b[0] & 0xFE) == 0xFC) return false;                  // unique local
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;  // documentation
  // Only global unicast (2000::/3) is public; the rest is reserved.
  return (b[0] & 0xE0) == 0x20;
}

}  // namespace

std::optional<std::map<std::string, std::string>> parse_pins(const std::vector<std::string>& pins) {
  std::map<std::string, std::string> out;
  for (const auto& pin : pins) {
    const auto equals = pin.find('=');
    if (equals == 0 || equals == std::string::npos || equals + 1 == pin.size()) return std::nullopt;
    out[lower(pin.substr(0, equals))] = pin.substr(equals + 1);
  }
  return out;
}

// Families other than IPv4 and IPv6 are never public; the IPv4 address is put in host order for
// the range checks.
bool is_public_address(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return is_public_v4(ntohl(v4->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    return is_public_v6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  }
  return false;
}

// Tries IPv4 first, then IPv6; text that is neither, such as a host name, is not public.
bool is_public_address_text(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return is_public_v4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return is_public_v6(v6);
  return false;
}

ShareLinkCheck check_share_link(std::string_view text, const nlohmann::json& platforms,
                                const SharePolicy& policy) {
  // Whitespace is trimmed before the length check, so a pasted link ending in a newline still
  // passes.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  if (text.empty() || text.size() > kMaxLinkLength) return {std::nullopt, kBadLink};
  // curl_url_cleanup frees the handle on every return.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  const std::string link(text);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, link.c_str(), 0) != CURLUE_OK) {
    return {std::nullopt, kBadLink};
  }
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return {std::nullopt, kBadLink};
  const std::string scheme_lower = lower(*scheme);
  // Plain http is accepted only when the policy allows private addresses.
  const bool scheme_ok =
      scheme_lower == "https" || (policy.allow_private && scheme_lower == "http");
  if (!scheme_ok) return {std::nullopt, kUnsupported};
  const auto host = url_part(url.get(), CURLUPART_HOST);
  if (!host) return {std::nullopt, kBadLink};
  // A link carrying a user name or a password is refused.
  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD)) {
    return {std::nullopt, kUnsupported};
  }
  // An explicit port in the link, even 443, is refused unless private addresses are allowed.
  if (url_part(url.get(), CURLUPART_PORT) && !policy.allow_private) {
    return {std::nullopt, kUnsupported};
  }
  ShareLink found;
  found.host = lower(*host);
  // The first object row whose lowercased host matches decides platform and name. A matching row
  // with an empty platform leaves platform empty, so a later row may still decide.
  for (const auto& row : platforms) {
    if (!row.is_object()) continue;
    if (lower(row.value("host", "")) == found.host && found.platform.empty()) {
      found.platform = row.value("platform", "");
      found.name = row.value("name", "");
    }
  }
  if (found.platform.empty()) return {std::nullopt, kUnsupported};
  // Collects the lowercased host of every row of the same platform, not only the link's host.
  for (const auto& row : platforms) {
    if (row.is_object() && row.value("platform", "") == found.platform) {
      found.platform_hosts.insert(lower(row.value("host", "")));
    }
  }
  // libcurl's rebuilt URL is used when it yields one, else the trimmed text.
  const auto normalised = url_part(url.get(), CURLUPART_URL);
  found.url = normalised ? *normalised : link;
  return {found, {}};
}

std::string check_host_addresses(const std::string& host, const SharePolicy& policy) {
  std::vector<std::string> addresses;
  // A pinned host uses its pin without resolving; the lookup is by the exact host, which
  // check_share_link has lowercased.
  if (const auto pin = policy.pinned.find(host); pin != policy.pinned.end()) {
    addresses.push_back(pin->second);
  } else {
    // A host written as an address literal ([::1], 127.0.0.1) resolves to itself.
    std::string name = host;
    // Brackets are stripped only when both are present and something lies between them.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
      name = name.substr(1, name.size() - 2);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // SOCK_STREAM gives one entry per address instead of one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
      return kUnreachable;
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* raw = a->ai_family == AF_INET
                            ? static_cast<const void*>(
                                  &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr)
                            : static_cast<const void*>(
                                  &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
      // An entry inet_ntop cannot print is skipped.
      if (inet_ntop(a->ai_family, raw, text, sizeof text)) addresses.emplace_back(text);
    }
    freeaddrinfo(found);
  }
  // A lookup that yields no printable address counts as unreachable.
  if (addresses.empty()) return kUnreachable;
  // With allow_private the host must still resolve, but any address is accepted.
  if (policy.allow_private) return {};
  // One non-public address among several refuses the host, so a name resolving to both a public
  // and a private address is refused.
  for (const auto& address : addresses) {
    if (!is_public_address_text(address)) return kForbiddenAddress;
  }
  return {};
}

}  // namespace quorv::service
