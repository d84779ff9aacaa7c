/*
 * Starts the program at log-in through a value in the current user's Run key. RunKeyAutostart
 * keeps a value name and an executable path. is_enabled only checks that the value exists, enable
 * writes the quoted path, and disable deletes the value. make_autostart names the value after the
 * product and points it at the running executable, whose path own_executable reads with a growing
 * buffer.
 */
#include "platform/win32/win32_autostart.hpp"

#include "platform/win32/win32_api.hpp"

#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"
#include "quorv/app_config.hpp"

namespace quorv::win32 {
namespace {

class RunKeyAutostart final : public Autostart {
 public:
  RunKeyAutostart(std::wstring value_name, std::filesystem::path executable)
      : value_name_(std::move(value_name)), executable_(std::move(executable)) {}

  Result<bool> is_enabled() const override {
    // Null type, data and size pointers make this an existence check; a value of another type
    // comes back as an error, not as enabled.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str(),
                                        RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                                        nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) return true;
    // Only a missing value means disabled; access or type errors become failures, so callers can
    // tell "off" from "unknown".
    if (status == ERROR_FILE_NOT_FOUND) return false;
    return fail(system_error_text(static_cast<DWORD>(status)));
  }

  Status enable() override {
    // own_executable returns an empty path when GetModuleFileNameW fails, so nothing is written
    // then.
    if (executable_.empty()) return fail("the program's own path is unknown");
    // Quoted: the path may hold spaces ("C:\Users\Jane Doe\AppData\Local\...").
    const std::wstring command = L"\"" + executable_.wstring() + L"\"";
    HKEY key = nullptr;
    // Creates the Run key if it is absent and opens it for writing only.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return fail(system_error_text(static_cast<DWORD>(status)));
    status = RegSetValueExW(key, value_name_.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    // The key is closed before the status is checked, so the failure path below leaves no handle
    // open.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return fail(system_error_text(static_cast<DWORD>(status)));
    return success();
  }

  Status disable() override {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str());
    // Deleting a value that is not there counts as success, so disable can be repeated.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return success();
    return fail(system_error_text(static_cast<DWORD>(status)));
  }

 private:
  std::wstring value_name_;
  std::filesystem::path executable_;
};

std::filesystem::path own_executable() {
  // Starts at MAX_PATH units and doubles while the result was cut short.
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means truncation: a 300-unit path in a 260-unit buffer
    // returns 260, so the buffer grows to 520 and the call repeats.
    if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::unique_ptr<Autostart> make_run_key_autostart(std::wstring value_name,
                                                  std::filesystem::path executable) {
  return std::make_unique<RunKeyAutostart>(std::move(value_name), std::move(executable));
}

std::unique_ptr<Autostart> make_autostart() {
  return make_run_key_autostart(wide_from_utf8(config::kProductName), own_executable());
}

}  // namespace quorv::win32
