#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/update_installer.hpp"

namespace quorv {

class PosixUpdateInstaller final : public UpdateInstaller {
 public:
  PosixUpdateInstaller(std::filesystem::path executable, std::vector<std::string> arguments);
  Status install(std::string_view package) override;
  Status restart_after_exit() override;

 private:
  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
};

std::vector<std::string> current_process_arguments();

}  // namespace quorv
