#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/update_installer.hpp"

namespace quorv {

class PosixUpdateInstaller final : public UpdateInstaller {
 public:
  // `package_manager_command`: set when a package manager owns the executable.
  PosixUpdateInstaller(std::filesystem::path executable, std::vector<std::string> arguments,
                       std::optional<std::string> package_manager_command = std::nullopt);
  Status install(std::string_view package) override;
  Status restart_after_exit() override;
  std::optional<std::string> package_manager_command() const override {
    return package_manager_command_;
  }

 private:
  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
  std::optional<std::string> package_manager_command_;
};

// Whether dpkg's database (`info_dir`, normally /var/lib/dpkg/info) lists `file` among the files
// of `package` (any architecture).
bool dpkg_lists_file(const std::filesystem::path& info_dir, std::string_view package,
                     const std::filesystem::path& file);

std::vector<std::string> current_process_arguments();

}  // namespace quorv
