// One copy per user session: the first copy owns a named mutex and a hidden window named after the
// program; a later copy finds the window, hands over its arguments and working folder with
// WM_COPYDATA, and ends.
#include "platform/win32/win32_api.hpp"

#include <chrono>
#include <thread>

#include "platform/win32/win32_message_window.hpp"
#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"

namespace quorv::win32 {
namespace {

// Marks our WM_COPYDATA among whatever else a stray program might send.
constexpr ULONG_PTR kHandOverTag = 0x51564958;  // "QVIX"
// The first copy creates its window right after the mutex; a later copy started in between waits
// this long for it.
constexpr auto kWindowWait = std::chrono::seconds(5);
constexpr auto kWindowPoll = std::chrono::milliseconds(20);

std::wstring window_class(const std::string& identifier) {
  return wide_from_utf8(identifier) + L".instance";
}

std::string hand_over_message(int argc, char** argv) {
  std::string message;
  for (int i = 0; i < argc; ++i) {
    message += argv[i];
    message += '\0';
  }
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
  message += utf8_from_wide(std::wstring_view(folder, length <= MAX_PATH ? length : 0));
  return message;
}

class MutexSingleInstance final : public SingleInstance {
 public:
  ~MutexSingleInstance() override {
    window_.reset();
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }

  Result<InstanceRole> acquire(const std::string& identifier, int argc, char** argv,
                               std::function<void()> on_second_start) override {
    const std::wstring name = L"Local\\" + wide_from_utf8(identifier) + L".instance";
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return fail(system_error_text(GetLastError()));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      if (!hand_over(identifier, hand_over_message(argc, argv))) {
        return fail("another copy of the program is starting but does not answer");
      }
      return InstanceRole::Secondary;
    }
    mutex_ = mutex;
    callback_ = std::move(on_second_start);
    window_ = std::make_unique<MessageWindow>(
        [this](UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
          if (message != WM_COPYDATA) return false;
          const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
          if (data == nullptr || data->dwData != kHandOverTag) return false;
          // The new copy's arguments and folder change nothing: the running copy only comes
          // forward.
          if (callback_) callback_();
          result = TRUE;
          return true;
        },
        window_class(identifier));
    if (window_->handle() == nullptr) return fail(system_error_text(GetLastError()));
    return InstanceRole::Primary;
  }

 private:
  static bool hand_over(const std::string& identifier, const std::string& message) {
    const std::wstring class_name = window_class(identifier);
    const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
    while (true) {
      HWND target = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr);
      if (target != nullptr) {
        COPYDATASTRUCT data{};
        data.dwData = kHandOverTag;
        data.cbData = static_cast<DWORD>(message.size());
        data.lpData = const_cast<char*>(message.data());
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                SMTO_ABORTIFHUNG, 5000, &answer) != 0 &&
            answer == TRUE) {
          return true;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kWindowPoll);
    }
  }

  HANDLE mutex_ = nullptr;
  std::unique_ptr<MessageWindow> window_;
  std::function<void()> callback_;
};

}  // namespace

std::unique_ptr<SingleInstance> make_single_instance() {
  return std::make_unique<MutexSingleInstance>();
}

}  // namespace quorv::win32
