#pragma once
// The updater's own HTTP GET (libcurl): the release description from the service origin and the
// package from wherever the release says. Packages are trusted only after their signature checks.
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace quorv {

struct UpdateHttpResponse {
  long status = 0;
  std::string body;
};

using UpdateHttpGet =
    std::function<Result<UpdateHttpResponse>(const std::string& url, const std::string& accept)>;

// Follows redirects within http and https only.
UpdateHttpGet curl_update_get();

// "404 Not Found": the status with its standard reason phrase.
std::string http_status_text(long status);

}  // namespace quorv
