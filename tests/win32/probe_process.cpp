/*
 * Launches the probe executable found beside the running test binary and waits for it to end while
 * still dispatching this thread's window messages, so a message that reaches one of this thread's
 * windows during the wait is handled.
 */
#include "probe_process.hpp"

#include <filesystem>

namespace quorv::win32::testing {

HANDLE start_probe(const std::wstring& arguments) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const auto probe = std::filesystem::path(self).parent_path() / L"quorv_win32_probe.exe";
  // The program path is repeated, quoted, as the first word of the command line, since the child
  // reads its arguments from that line.
  std::wstring command = L"\"" + probe.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // command.data() gives the writable buffer CreateProcessW requires for its command line.
  if (!CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return nullptr;
  }
  // Only the process handle is handed back; the thread handle is closed here.
  CloseHandle(process.hThread);
  return process.hProcess;
}

int wait_pumping(HANDLE process, DWORD milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  while (true) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return -1;
    // Recomputing the remaining time on each pass keeps the whole wait within `milliseconds`: with
    // 30000 ms and 12000 already spent, this call waits at most 18000. It returns early when the
    // process ends or when new input reaches the queue.
    const DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE,
                                                  static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) break;
    MSG message;
    // Drains every queued message before waiting again.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Reached only after the process has ended, so the exit code is final.
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

}  // namespace quorv::win32::testing
