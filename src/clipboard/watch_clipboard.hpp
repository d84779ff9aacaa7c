#pragma once
// Runs the clipboard watcher for the life of the host's task runner.
#include <chrono>

#include "clipboard/clipboard_watcher.hpp"
#include "core/app_services.hpp"

namespace quorv {

// Main thread. Starts the watcher as a task of the host's task runner: it runs a cycle as soon as
// the system says a copy replaced the clipboard, and every `fallback` when no notice comes, which
// keeps it working where the system tells no changes. Where it does, a quiet clipboard is read
// again only every kQuietCycles fallbacks (which also catches a notice that got lost). Either way
// the cycle is the same (same text twice is one detection, failures are counted on time, private
// content is passed over).
void start_clipboard_watching(AppServices& services,
                              std::chrono::milliseconds fallback = kClipboardCycle);

}  // namespace quorv
