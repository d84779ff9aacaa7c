#pragma once
// The addresses the pages' HTTP requests may reach: the service origin and the file hosts, any path
// and query on them. Only https, except loopback http origins in builds that point at the reference
// service.
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace quorv {

class UrlScope {
 public:
  UrlScope(std::vector<std::string> origins, bool allow_loopback_http);
  static UrlScope built_in();

  Status check(std::string_view url) const;

 private:
  std::vector<std::string> origins_;  // normalised "scheme://host[:port]"
  bool allow_loopback_http_;
};

std::string url_not_allowed_text(std::string_view url);

}  // namespace quorv
