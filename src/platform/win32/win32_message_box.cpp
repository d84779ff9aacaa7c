// The start-up error box: error icon, OK, no owner window.
#include "platform/win32/win32_api.hpp"

#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"

namespace quorv::win32 {
namespace {

class Win32MessageBox final : public MessageBox {
 public:
  void show_error(const std::string& caption, const std::string& text) override {
    MessageBoxW(nullptr, wide_from_utf8(text).c_str(), wide_from_utf8(caption).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  }
};

}  // namespace

std::unique_ptr<MessageBox> make_message_box() { return std::make_unique<Win32MessageBox>(); }

}  // namespace quorv::win32
