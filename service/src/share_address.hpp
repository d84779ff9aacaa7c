#pragma once
// Which share links the service reads, and from which addresses. A link must name, exactly, the
// host of a row of the platform table (https, default port); its host must resolve only to public
// addresses. Tests may allow loopback and private addresses, plain http and other ports, and pin
// host names to addresses.
#include <sys/socket.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorv::service {

struct SharePolicy {
  bool allow_private = false;                 // tests: loopback and private addresses, plain http
  std::map<std::string, std::string> pinned;  // host -> address, in place of resolving the host
};

// "host=address" settings into pins; nothing when one is malformed.
std::optional<std::map<std::string, std::string>> parse_pins(const std::vector<std::string>& pins);

struct ShareLink {
  std::string url;
  std::string host;  // lower case
  std::string platform;
  std::string name;
  std::set<std::string> platform_hosts;  // every host of the platform's rows
};

struct ShareLinkCheck {
  std::optional<ShareLink> link;
  std::string refusal;  // for the user, when there is no link
};

// Reads a share link against the platform table (rows {host, platform, name}).
ShareLinkCheck check_share_link(std::string_view url, const nlohmann::json& platforms,
                                const SharePolicy& policy);

// False for loopback, private, link-local, shared, multicast, reserved and unspecified addresses
// (IPv4, IPv6 and IPv4 inside IPv6).
bool is_public_address(const sockaddr* address);
bool is_public_address_text(const std::string& address);

// The host's addresses (or its pin); a refusal for the user when it does not resolve or when one
// of its addresses is not public and the policy does not allow that.
std::string check_host_addresses(const std::string& host, const SharePolicy& policy);

}  // namespace quorv::service
