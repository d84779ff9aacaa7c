#pragma once
// Factories of the GTK backend's parts; make_platform puts them together.
#include <memory>

#include "platform/platform.hpp"

namespace quorv::gtk {

std::unique_ptr<MessageBox> make_message_box();
std::unique_ptr<WebviewRuntime> make_runtime();
std::unique_ptr<KnownFolders> make_known_folders();
std::unique_ptr<SingleInstance> make_single_instance();

}  // namespace quorv::gtk
