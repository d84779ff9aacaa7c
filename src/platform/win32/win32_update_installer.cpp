// Updates on Windows: the package is our NSIS installer. It is started in its passive mode (it
// shows its progress and asks nothing): it puts the new files in place beside the running program
// (a running executable can be renamed, not overwritten), waits until this copy has ended and then
// starts the new version. So restarting is the installer's job, and the caller only ends.
#include "platform/win32/win32_api.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/update_installer.hpp"
#include "platform/win32/win32_text.hpp"

namespace quorv {
namespace {

std::filesystem::path installer_path() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  const std::filesystem::path temp(std::wstring(folder, length <= MAX_PATH ? length : 0));
  return temp / (L"Quorvix_update_" + std::to_wstring(GetCurrentProcessId()) + L"-setup.exe");
}

class NsisUpdateInstaller final : public UpdateInstaller {
 public:
  Status install(std::string_view package) override {
    const std::filesystem::path path = installer_path();
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(package.data(), static_cast<std::streamsize>(package.size()));
      out.close();
      if (!out)
        return fail("cannot write the installer to " + win32::utf8_from_wide(path.wstring()));
    }
    std::wstring command = L"\"" + path.wstring() + L"\" /PASSIVE";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      const DWORD error = GetLastError();
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return fail("cannot start the installer: " + win32::system_error_text(error));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return success();
  }

  // The installer started by install() starts the new version once this process has ended.
  Status restart_after_exit() override { return success(); }
};

}  // namespace

std::unique_ptr<UpdateInstaller> make_system_update_installer() {
  return std::make_unique<NsisUpdateInstaller>();
}

}  // namespace quorv
