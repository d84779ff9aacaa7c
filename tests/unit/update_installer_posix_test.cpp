#include "platform/posix/posix_update_installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "feature_harness.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PosixUpdateInstallerTest : public ::testing::Test {
 protected:
  PosixUpdateInstallerTest() : dir(testing::make_temp_dir()), program(dir / "quorvix") {
    std::ofstream(program) << "old build";
    fs::permissions(program, fs::perms(0750));
  }
  ~PosixUpdateInstallerTest() override { fs::remove_all(dir); }
  fs::path dir;
  fs::path program;
};

TEST_F(PosixUpdateInstallerTest, ReplacesTheProgramKeepingItsMode) {
  PosixUpdateInstaller installer(program, {});
  ASSERT_TRUE(installer.install("new build"));
  EXPECT_EQ(read_file(program), "new build");
  EXPECT_EQ(fs::status(program).permissions(), fs::perms(0750));
  // Nothing but the program is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(PosixUpdateInstallerTest, AFailedInstallLeavesTheProgramAlone) {
  PosixUpdateInstaller missing_folder(dir / "gone" / "quorvix", {});
  EXPECT_FALSE(missing_folder.install("new build"));
  PosixUpdateInstaller installer(program, {});
  EXPECT_FALSE(installer.install(""));
  EXPECT_EQ(read_file(program), "old build");
}

}  // namespace
}  // namespace quorv
