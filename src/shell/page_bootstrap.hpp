#pragma once
// The page bootstrap: the script that runs in each bundle page before the page's own scripts, and
// the per-window secret it puts on every message. Service pages embedded in a window (sign-in,
// template editor) can reach the same raw message handler but never see the secret, so their
// messages are refused. One implementation for every backend; backends only inject and pass on.
#include <map>
#include <string>

#include "platform/window_system.hpp"
#include "shell/log.hpp"

namespace quorv {

class PageBootstrap final : public PageGuard {
 public:
  explicit PageBootstrap(Log& log) : log_(log) {}

  // Issues a new secret for the window and returns the script that gives the page `__QUORV__`
  // (its label and platform) and `__quorvPost`, which marks each message with the secret.
  std::string bootstrap_script(const std::string& label, const PageTransport& transport) override;
  // Strips "<secret>\n"; a message without the window's current secret is refused with a
  // diagnostic line.
  std::optional<std::string_view> accept(const std::string& label,
                                         std::string_view message) override;
  // The window is gone: its secret opens nothing any more.
  void forget(const std::string& label);

 private:
  Log& log_;
  std::map<std::string, std::string> secrets_;  // window label -> secret of its current page
};

}  // namespace quorv
