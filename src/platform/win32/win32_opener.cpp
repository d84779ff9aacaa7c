// Open with the registered program (ShellExecuteExW, never a command interpreter) and reveal in
// Explorer with the item selected.
#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"

namespace quorv::win32 {
namespace {

// The shell's file associations may run COM handlers on this thread.
class ComScope {
 public:
  ComScope()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

Result<LaunchAnswer> shell_execute(const std::wstring& target) {
  ComScope com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return LaunchAnswer::Started;
  const DWORD error = GetLastError();
  // The shell was asked and said no: nothing registered for it, the file went away, access denied.
  if (error == ERROR_NO_ASSOCIATION || error == ERROR_FILE_NOT_FOUND ||
      error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED || error == ERROR_CANCELLED ||
      error == ERROR_DLL_NOT_FOUND) {
    return LaunchAnswer::Declined;
  }
  return fail(system_error_text(error));
}

class ShellOpener final : public Opener {
 public:
  Result<LaunchAnswer> open_file(const std::filesystem::path& path) override {
    return shell_execute(path.wstring());
  }

  Result<LaunchAnswer> open_address(const std::string& address) override {
    return shell_execute(wide_from_utf8(address));
  }

  Result<LaunchAnswer> reveal(const std::filesystem::path& path) override {
    ComScope com;
    PIDLIST_ABSOLUTE item = nullptr;
    HRESULT result = SHParseDisplayName(path.wstring().c_str(), nullptr, &item, 0, nullptr);
    if (FAILED(result)) return LaunchAnswer::Declined;
    result = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    CoTaskMemFree(item);
    if (SUCCEEDED(result)) return LaunchAnswer::Started;
    // Explorer would not select it: open the folder that holds it instead, and only a folder
    // (handed a file, the shell would open or run the file itself).
    const std::wstring folder = path.parent_path().wstring();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return LaunchAnswer::Declined;
    }
    return shell_execute(folder);
  }
};

}  // namespace

std::unique_ptr<Opener> make_opener() { return std::make_unique<ShellOpener>(); }

}  // namespace quorv::win32
