#pragma once
// Reading the host settings a page pushes: an object {clipboardListening, floatNotify,
// minimizeToTray?} or an array of two or three booleans in that order.
#include <string>

#include "core/app_state.hpp"
#include "shell/args.hpp"

namespace quorv {

Result<AppSettings> read_app_settings(const Args& args, const std::string& key);

}  // namespace quorv
