// Where a page may save produced files: the Downloads folder and the folders the user chose in the
// folder picker, under names that start nothing.
#include "core/download_folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/feature_commands.hpp"
#include "core/saved_files.hpp"
#include "feature_harness.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using testing::FeatureHarness;

// Registers the file commands on its own table, which is backed by the harness's DownloadFolders
// record.
class DownloadFoldersTest : public ::testing::Test {
 protected:
  DownloadFoldersTest() { register_file_commands(commands, h.services, h.download_folders); }

  // Dispatches as the convert panel. If the callback has not run by the time dispatch returns, the
  // result is a "no answer" error instead of an empty optional.
  Result<Json> call(const std::string& name, Json args) {
    std::optional<Result<Json>> answer;
    commands.dispatch(name, Args(name, std::move(args)), {kConvertPanel},
                      [&](Result<Json> r) { answer.emplace(std::move(r)); });
    return answer ? *answer : Result<Json>(fail("no answer"));
  }
  // Saves two bytes. A null folder means the default Downloads folder, as the next test shows.
  Result<Json> save(const std::string& name, const Json& folder) {
    return call("save_downloaded_file",
                {{"fileName", name}, {"bytes", {104, 105}}, {"downloadDir", folder}});
  }
  // Every file under the test's root, so a refusal can be shown to have written nothing.
  std::vector<fs::path> files() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(h.root)) {
      // Leaves out the record of chosen folders, which remembering a folder writes under the root.
      if (entry.is_regular_file() && entry.path().filename() != "download-folders.json") {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  FeatureHarness h;
  CommandRegistry commands{PermissionSet{}};
};

TEST_F(DownloadFoldersTest, APageCannotNameAFolderTheUserDidNotChoose) {
  const auto autostart = h.root / "home" / ".config" / "autostart";
  const auto downloads = h.root / "downloads";
  // Refused folders are an unchosen absolute folder, a path that climbs out of Downloads with
  // "..", a subfolder of Downloads, a relative path and the root that contains Downloads.
  const std::vector<std::string> refused = {
      autostart.string(),
      (downloads / ".." / "home" / ".config" / "autostart").string(),
      (downloads / "sub").string(),  // inside Downloads is not Downloads
      "relative/folder",
      h.root.string(),
  };
  for (const auto& folder : refused) {
    auto answer = save("probe.txt", folder);
    ASSERT_FALSE(answer) << folder;
    EXPECT_NE(answer.error().find("only into the Downloads folder or a folder chosen"),
              std::string::npos)
        << answer.error();
  }
  // Every refusal comes before anything is written, and the autostart folder is never created.
  EXPECT_TRUE(files().empty());
  EXPECT_FALSE(fs::exists(autostart));
}

TEST_F(DownloadFoldersTest, DownloadsAndAChosenFolderAreWrittenHoweverTheyAreSpelled) {
  const auto downloads = h.root / "downloads";
  // A null folder, a trailing slash and an x/.. detour all reach Downloads. The file count below
  // shows that three saves of a.md leave three files, so a repeated name does not overwrite.
  EXPECT_TRUE(save("a.md", nullptr));
  EXPECT_TRUE(save("a.md", (downloads.string() + "/")));
  EXPECT_TRUE(save("a.md", (h.root / "x" / ".." / "downloads").string()));

  h.fake.folder_picker->answer = h.root / "picked";
  fs::create_directories(h.root / "picked");
  // The picker's answer is returned and remembered as a chosen folder.
  ASSERT_EQ(call("select_download_dir", {{"currentDir", nullptr}}).value(),
            (h.root / "picked").string());
  // A trailing "/./" still matches the chosen folder, and the answered path is the normalised one.
  auto saved = save("a.md", (h.root / "picked").string() + "/./");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved.value()["path"], (h.root / "picked" / "a.md").string());
  EXPECT_EQ(files().size(), 4u);
}

TEST_F(DownloadFoldersTest, ChoicesOutliveTheProgramAndACancelChoosesNothing) {
  // With no answer, the picker counts as cancelled: the command answers null and nothing is
  // remembered.
  h.fake.folder_picker->answer.reset();
  EXPECT_TRUE(call("select_download_dir", {{"currentDir", nullptr}}).value().is_null());
  h.fake.folder_picker->answer = h.root / "kept";
  ASSERT_TRUE(call("select_download_dir", {{"currentDir", nullptr}}));

  // The next run reads the choices back from the host's own file.
  DownloadFolders next_run(h.root / "appdata" / "host" / "download-folders.json", h.log);
  EXPECT_TRUE(next_run.chosen(h.root / "kept"));
  // A trailing empty component is the same folder, but a folder inside it and a relative spelling
  // are not.
  EXPECT_TRUE(next_run.chosen(h.root / "kept" / ""));
  EXPECT_FALSE(next_run.chosen(h.root / "kept" / "inner"));
  EXPECT_FALSE(next_run.chosen("kept"));
  auto saved =
      save_downloaded_file("b.md", "x", (h.root / "kept").string(), *h.fake.folders, next_run);
  ASSERT_TRUE(saved) << saved.error();
}

TEST_F(DownloadFoldersTest, AnUnreadableRecordOfChoicesIsIgnored) {
  const auto file = h.root / "appdata" / "host" / "download-folders.json";
  fs::create_directories(file.parent_path());
  // The cases are text that is not JSON, an object instead of an array, and an array holding a
  // number, a null and a relative path. None of them makes the root count as chosen. remember()
  // then rewrites the file, so a new instance reads the fresh choice.
  for (const char* content : {"not json", "{\"a\":1}", "[1, null, \"relative\"]"}) {
    std::ofstream(file) << content;
    DownloadFolders folders(file, h.log);
    EXPECT_FALSE(folders.chosen(h.root)) << content;
    folders.remember(h.root / "fresh");
    EXPECT_TRUE(DownloadFolders(file, h.log).chosen(h.root / "fresh")) << content;
  }
}

TEST_F(DownloadFoldersTest, NamesThatWouldStartAProgramAreRefused) {
  // Refusals ignore case ("run.BAT") and a trailing dot or space.
  for (const char* name : {"probe.desktop", "setup.exe", "run.BAT", "x.cmd", "link.lnk", "site.url",
                           "tool.exe.", "tool.exe ", "script.ps1", "a.vbs", "x.sh", "app.AppImage",
                           "p.jar", "a.js", "install.msi"}) {
    auto answer = save(name, nullptr);
    ASSERT_FALSE(answer) << name;
    EXPECT_NE(answer.error().find("不能保存程序"), std::string::npos) << answer.error();
  }
  EXPECT_TRUE(files().empty());
  // Names that only contain a program extension as a word, or have it as the whole name, are
  // saved.
  for (const char* name :
       {"report.docx", "a.pdf", "sheet.xlsx", "pic.png", "notes.md", "exe", "desktop.txt"}) {
    EXPECT_TRUE(save(name, nullptr)) << name;
  }
}

TEST_F(DownloadFoldersTest, AnUnknownDownloadsFolderIsUnknownPath) {
  // With Downloads unknown, both the query and saves with no folder answer kUnknownPath, and a
  // blank folder counts as no folder.
  h.fake.folders->downloads_unknown = true;
  EXPECT_EQ(call("get_default_download_dir", Json::object()).error(), kUnknownPath);
  EXPECT_EQ(save("a.md", nullptr).error(), kUnknownPath);
  EXPECT_EQ(save("a.md", " ").error(), kUnknownPath);
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace quorv
