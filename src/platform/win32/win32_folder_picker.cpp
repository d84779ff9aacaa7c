// The system's folder dialog (IFileOpenDialog in folder mode), run modally on the main thread.
#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <objbase.h>
#include <shobjidl.h>

#include "platform/win32/win32_platform_parts.hpp"

namespace quorv::win32 {
namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Releases only a pointer that was set; copying is deleted, so each reference is released
  // exactly once.
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return pointer_; }
  // Hands out the slot for a creating call; it does not release a pointer already held, so use it
  // only on an empty ComPtr.
  T** out() { return &pointer_; }
  T* get() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

class DialogFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pick_folder(
      const std::optional<std::filesystem::path>& start) override {
    // S_FALSE (already initialised on this thread) also counts as SUCCEEDED and is balanced below;
    // on a thread in another apartment mode the call fails, the dialog still runs and nothing is
    // uninitialised.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::optional<std::filesystem::path> chosen = run_dialog(start);
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
  }

 private:
  static std::optional<std::filesystem::path> run_dialog(
      const std::optional<std::filesystem::path>& start) {
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.out())))) {
      return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    // Keeps the dialog's default options and adds folder mode, file-system paths only and an
    // existing path.
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    if (start) {
      ComPtr<IShellItem> folder;
      // A start path the shell cannot parse leaves the dialog's own default folder.
      if (SUCCEEDED(SHCreateItemFromParsingName(start->wstring().c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(folder.out())))) {
        dialog->SetFolder(folder.get());
      }
    }
    if (FAILED(dialog->Show(nullptr))) return std::nullopt;  // cancelled included
    ComPtr<IShellItem> result;
    if (FAILED(dialog->GetResult(result.out()))) return std::nullopt;
    wchar_t* path = nullptr;
    // The shell allocates the path string; it is copied into a std::filesystem::path before
    // CoTaskMemFree releases it.
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    std::filesystem::path folder(path);
    CoTaskMemFree(path);
    return folder;
  }
};

}  // namespace

std::unique_ptr<FolderPicker> make_folder_picker() {
  return std::make_unique<DialogFolderPicker>();
}

}  // namespace quorv::win32
