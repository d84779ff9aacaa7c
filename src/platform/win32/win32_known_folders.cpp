// The user's folders as the shell knows them (a Downloads folder moved to another drive included).
#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"
#include "quorv/app_config.hpp"

namespace quorv::win32 {
namespace {

// Asks the shell for a known folder's current path, so a moved folder resolves to where it now is.
Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(result)) {
    // The shell may allocate the string even when it fails, so it is freed on both paths; freeing
    // nullptr does nothing.
    CoTaskMemFree(path);
    return fail(system_error_text(static_cast<DWORD>(result)));
  }
  std::filesystem::path folder(path);
  CoTaskMemFree(path);
  return folder;
}

class ShellFolders final : public KnownFolders {
 public:
  Result<std::filesystem::path> path(KnownFolder folder) const override {
    switch (folder) {
      case KnownFolder::Home:
        return known_folder(FOLDERID_Profile);
      case KnownFolder::AppData: {
        auto roaming = known_folder(FOLDERID_RoamingAppData);
        if (!roaming) return roaming;
        // Per-user application data lives in a subfolder named by the identifier under the roaming
        // folder; nothing creates that folder here.
        return roaming.value() / wide_from_utf8(config::kIdentifier);
      }
      case KnownFolder::Downloads:
        return known_folder(FOLDERID_Downloads);
      case KnownFolder::Documents:
        return known_folder(FOLDERID_Documents);
      case KnownFolder::Desktop:
        return known_folder(FOLDERID_Desktop);
      case KnownFolder::Temp: {
        wchar_t buffer[MAX_PATH + 1];
        // MAX_PATH + 1 units hold the longest temp path the call returns; the length excludes the
        // NUL, and the path ends in a backslash.
        const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
        if (length == 0) return fail(system_error_text(GetLastError()));
        return std::filesystem::path(std::wstring(buffer, length));
      }
    }
    // Reached only for a KnownFolder value that none of the cases name.
    return fail("unknown folder");
  }
};

}  // namespace

std::unique_ptr<KnownFolders> make_known_folders() { return std::make_unique<ShellFolders>(); }

}  // namespace quorv::win32
