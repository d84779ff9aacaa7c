#pragma once
// Small desktop services: the start-up error box, the web-view runtime, known folders and the
// single-instance guard.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace quorv {

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // A blocking error box with an OK button and no owner window.
  virtual void show_error(const std::string& caption, const std::string& text) = 0;
};

class WebviewRuntime {
 public:
  virtual ~WebviewRuntime() = default;
  // The installed runtime's version text (e.g. "120.0.2210.91" or "2.50.6").
  virtual Result<std::string> version() const = 0;
  // The names the diagnostics ("WebView2") and dialogs ("Microsoft Edge WebView2") use.
  virtual std::string short_name() const = 0;
  virtual std::string full_name() const = 0;
  // What the start-up error dialog adds after its message: how to get a usable runtime.
  virtual std::string install_hint() const = 0;
  // The oldest usable runtime: its first version number and, where the first says too little
  // (WebKitGTK 2.x), its second.
  virtual std::uint32_t minimum_major() const = 0;
  virtual std::optional<std::uint32_t> minimum_minor() const = 0;
};

enum class KnownFolder { Home, AppData, Downloads, Documents, Desktop, Temp };

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // AppData is the per-user data folder of the application identifier.
  virtual Result<std::filesystem::path> path(KnownFolder folder) const = 0;
};

enum class InstanceRole { Primary, Secondary };

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Claims the per-user instance. The primary copy's callback runs on the main thread whenever a
  // later copy starts; a secondary copy has handed its arguments over and should end.
  virtual Result<InstanceRole> acquire(const std::string& identifier, int argc, char** argv,
                                       std::function<void()> on_second_start) = 0;
};

}  // namespace quorv
