#pragma once
// The updater's HTTP GET, on the program's one HTTP client: the release description from the
// service origin and the package from wherever the release says. Packages are trusted only after
// their signature checks.
#include <functional>
#include <stop_token>
#include <string>

#include "base/result.hpp"
#include "shell/http_client.hpp"  // http_status_text for the updater's answers

namespace quorv {

struct UpdateHttpResponse {
  long status = 0;
  std::string body;
};

using UpdateHttpGet =
    std::function<Result<UpdateHttpResponse>(const std::string& url, const std::string& accept)>;

struct UpdateTransport {
  // Plain http to a loopback address (the reference service on this machine); only builds that
  // point at the reference service set it. Every other address must be https.
  bool allow_loopback_http = false;
  // Fires when the program ends: a transfer in progress gives up at once.
  std::stop_token stop;
};

// Follows redirects one checked hop at a time: each address, the first and every redirect target,
// must be https (or loopback http where allowed) before any connection is made.
UpdateHttpGet curl_update_get(UpdateTransport transport = {});

}  // namespace quorv
