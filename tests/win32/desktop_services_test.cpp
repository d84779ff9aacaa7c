// Known folders, the Run key and the WebView2 runtime facility on Windows.
#include <gtest/gtest.h>
#include "platform/win32/win32_api.hpp"

#include <filesystem>
#include <fstream>

#include "platform/file_system.hpp"
#include "platform/win32/win32_autostart.hpp"
#include "platform/win32/win32_platform_parts.hpp"
#include "quorv/app_config.hpp"

namespace quorv::win32 {
namespace {

namespace fs = std::filesystem;

TEST(Win32KnownFolders, DownloadsIsTheShellsFolderOfTheUser) {
  const auto folders = make_known_folders();
  const auto downloads = folders->path(KnownFolder::Downloads);
  ASSERT_TRUE(downloads) << downloads.error();
  const auto home = folders->path(KnownFolder::Home);
  ASSERT_TRUE(home) << home.error();
  EXPECT_TRUE(downloads.value().is_absolute());
  EXPECT_EQ(downloads.value().filename(), L"Downloads");
  // Under the profile, like every user folder that was not moved.
  EXPECT_EQ(downloads.value().parent_path(), home.value());
}

TEST(Win32KnownFolders, AppDataIsTheRoamingFolderOfTheIdentifier) {
  const auto app_data = make_known_folders()->path(KnownFolder::AppData);
  ASSERT_TRUE(app_data) << app_data.error();
  // The roaming AppData folder with the program's identifier appended as the last path component.
  EXPECT_EQ(app_data.value().filename().string(), std::string(config::kIdentifier));
  EXPECT_EQ(app_data.value().parent_path().filename(), L"Roaming");
}

// Reads a string value from the current user's Run key. RRF_RT_REG_SZ refuses other value types,
// and size counts bytes, so the buffer holds up to 1024 wide characters including the terminator.
// Any failure, a missing value included, gives nullopt.
std::optional<std::wstring> run_value(const std::wstring& name) {
  wchar_t data[1024];
  DWORD size = sizeof(data);
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

TEST(Win32Autostart, TheRunValueIsSetAndRemoved) {
  // The process id keeps concurrent test runs from sharing one value.
  const std::wstring name = L"Quorvix Test " + std::to_wstring(GetCurrentProcessId());
  // A path containing a space, so that the quoting shows; only the registry text is read back.
  const fs::path program = L"C:\\Users\\Jane Doe\\AppData\\Local\\Quorvix\\Quorvix.exe";
  const auto autostart = make_run_key_autostart(name, program);

  ASSERT_TRUE(autostart->disable());  // not there: nothing to remove is no failure
  auto enabled = autostart->is_enabled();
  ASSERT_TRUE(enabled) << enabled.error();
  EXPECT_FALSE(enabled.value());

  ASSERT_TRUE(autostart->enable());
  enabled = autostart->is_enabled();
  ASSERT_TRUE(enabled) << enabled.error();
  EXPECT_TRUE(enabled.value());
  // Quoted, so the space in the path does not split the command.
  EXPECT_EQ(run_value(name), L"\"" + program.wstring() + L"\"");

  ASSERT_TRUE(autostart->disable());
  EXPECT_EQ(run_value(name), std::nullopt);
  // value_or(true) makes a failed read fail the check as well.
  EXPECT_FALSE(autostart->is_enabled().value_or(true));
}

TEST(Win32Runtime, WithoutTheSdkTheRuntimeReadsAsMissing) {
  const auto runtime = make_runtime();
  // In a build without the SDK the version lookup fails, and its error text names WebView2.
  const auto version = runtime->version();
  ASSERT_FALSE(version);
  EXPECT_NE(version.error().find("WebView2"), std::string::npos);
  EXPECT_EQ(runtime->short_name(), "WebView2");
  EXPECT_EQ(runtime->full_name(), "Microsoft Edge WebView2");
  EXPECT_EQ(runtime->minimum_major(), 90u);
  // Only a major version is required; no minor version is set.
  EXPECT_EQ(runtime->minimum_minor(), std::nullopt);
  EXPECT_NE(runtime->install_hint().find(std::string(config::kWebviewRuntimeLink)),
            std::string::npos);
}

TEST(Win32Files, AReplaceLeavesOnlyTheNewContent) {
  const fs::path folder =
      fs::temp_directory_path() / (L"quorv-replace-" + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(folder);
  const fs::path target = folder / L"设置.json";
  // The first call creates the target and the second replaces it.
  ASSERT_TRUE(write_then_replace(folder / L"a.tmp", target, "old"));
  ASSERT_TRUE(write_then_replace(folder / L"b.tmp", target, "new"));
  // After the second write the target holds three bytes and its temporary no longer exists.
  EXPECT_EQ(fs::file_size(target), 3u);
  EXPECT_FALSE(fs::exists(folder / L"b.tmp"));
  // The temporary must not exist yet: an old one is never written through.
  std::ofstream(folder / L"c.tmp") << "x";
  // c.tmp already exists, so this write is refused.
  EXPECT_FALSE(write_then_replace(folder / L"c.tmp", target, "newer"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quorv::win32
