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

TEST_F(PosixUpdateInstallerTest, AProgramOfThePackageManagerIsNeverReplaced) {
  PosixUpdateInstaller installer(program, {}, "sudo apt install quorvix");
  EXPECT_EQ(installer.package_manager_command(), "sudo apt install quorvix");
  const auto refused = installer.install("new build");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("package manager"), std::string::npos);
  EXPECT_EQ(read_file(program), "old build");
  EXPECT_EQ(PosixUpdateInstaller(program, {}).package_manager_command(), std::nullopt);
}

TEST_F(PosixUpdateInstallerTest, DpkgOwnershipComesFromThePackagesFileList) {
  const fs::path info = dir / "info";
  fs::create_directories(info);
  std::ofstream(info / "quorvix.list") << "/.\n/usr\n/usr/bin\n/usr/bin/quorvix\n";
  std::ofstream(info / "quorvix-service.list") << "/usr/sbin/quorvix-service\n/usr/bin/other\n";
  std::ofstream(info / "quorvix:i386.list") << "/usr/lib/i386/quorvix\n";
  std::ofstream(info / "quorvix.md5sums") << "0123  usr/bin/quorvix-md5\n";
  const struct {
    const char* file;
    bool owned;
  } cases[] = {
      {"/usr/bin/quorvix", true},
      {"/usr/lib/i386/quorvix", true},  // the package of another architecture
      {"/usr/bin", true},
      {"/usr/bin/quorvi", false},            // a prefix of a listed path
      {"/usr/bin/quorvix/", false},          // not the same text
      {"/usr/sbin/quorvix-service", false},  // another package's file
      {"/usr/bin/quorvix-md5", false},       // only the lists count
      {"/home/me/build/quorvix", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dpkg_lists_file(info, "quorvix", c.file), c.owned) << c.file;
  }
  EXPECT_FALSE(dpkg_lists_file(dir / "no-dpkg", "quorvix", "/usr/bin/quorvix"));
}

}  // namespace
}  // namespace quorv
