#include "core/saved_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/feature_commands.hpp"
#include "feature_harness.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using testing::FeatureHarness;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct NumberCase {
  const char* name;
  int n;
  const char* expected;
};

class NumberedFileName : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedFileName, SplitsAtTheLastDot) {
  EXPECT_EQ(numbered_file_name(GetParam().name, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberedFileName,
                         ::testing::Values(NumberCase{"report.docx", 1, "report (1).docx"},
                                           NumberCase{"archive.tar.gz", 1, "archive.tar (1).gz"},
                                           NumberCase{".env", 2, ".env (2)"},
                                           NumberCase{"name.", 1, "name (1)"},
                                           NumberCase{"notes", 12, "notes (12)"},
                                           NumberCase{"", 3, "Quorvix (3)"},
                                           NumberCase{"..a", 1, ". (1).a"}));

class SaveDownloadedFile : public ::testing::Test {
 protected:
  // The user chose "out" in the folder picker earlier.
  SaveDownloadedFile() { h.download_folders.remember(h.root / "out"); }
  Result<SavedFile> save(const std::string& name, const std::optional<std::string>& dir,
                         std::string_view bytes = "data") {
    return save_downloaded_file(name, bytes, dir, *h.fake.folders, h.download_folders);
  }
  std::string folder() const { return (h.root / "out").string(); }
  FeatureHarness h;
};

TEST_F(SaveDownloadedFile, NumbersWithoutOverwriting) {
  std::vector<std::string> names;
  for (const char* content : {"one", "two", "three"}) {
    auto saved = save("a.docx", folder(), content);
    ASSERT_TRUE(saved) << saved.error();
    names.push_back(saved.value().file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.docx", "a (1).docx", "a (2).docx"}));
  EXPECT_EQ(read_file(h.root / "out" / "a.docx"), "one");
  EXPECT_EQ(read_file(h.root / "out" / "a (2).docx"), "three");
}

TEST_F(SaveDownloadedFile, AFolderOfTheSameNameIsTaken) {
  fs::create_directories(h.root / "out" / "a.docx");
  auto saved = save("a.docx", folder());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value().file_name, "a (1).docx");
  EXPECT_EQ(saved.value().path, h.root / "out" / "a (1).docx");
}

TEST_F(SaveDownloadedFile, TheEmptyNameNamesTheFolderItself) {
  EXPECT_EQ(save("", folder()).value().file_name, "Quorvix (1)");
  EXPECT_EQ(save("", folder()).value().file_name, "Quorvix (2)");
}

TEST_F(SaveDownloadedFile, BlankOrNoFolderMeansDownloadsAndFoldersAreCreated) {
  EXPECT_EQ(save("x.pdf", std::nullopt).value().path, h.root / "downloads" / "x.pdf");
  EXPECT_EQ(save("x.pdf", " \t").value().path, h.root / "downloads" / "x (1).pdf");
  // A chosen folder that is gone by now is made again, with its parents.
  const auto nested = h.root / "new" / "deeper";
  h.download_folders.remember(nested);
  EXPECT_EQ(save("x.pdf", "  " + nested.string() + " ").value().path, nested / "x.pdf");
}

TEST_F(SaveDownloadedFile, RefusesNamesWithAPathAndWritesNothing) {
  for (const char* name : {"../evil.docx", "sub/a.docx", "sub\\a.docx", "C:a.docx", ".", ".."}) {
    auto saved = save(name, folder());
    EXPECT_FALSE(saved) << name;
  }
  EXPECT_FALSE(fs::exists(h.root / "out"));
  EXPECT_FALSE(save(std::string("a\0b", 3), folder()));
}

TEST_F(SaveDownloadedFile, ADanglingLinkIsNotWrittenThrough) {
  fs::create_directories(h.root / "out");
  std::error_code no_links;
  fs::create_symlink(h.root / "elsewhere.txt", h.root / "out" / "a.txt", no_links);
  if (no_links) GTEST_SKIP() << "this system makes no symbolic links: " << no_links.message();
  EXPECT_EQ(save("a.txt", folder()).value().file_name, "a (1).txt");
  EXPECT_FALSE(fs::exists(h.root / "elsewhere.txt"));
}

TEST_F(SaveDownloadedFile, TheCommandTakesBothByteFormsAndAnswersTheRecord) {
  CommandRegistry commands{PermissionSet{}};
  register_file_commands(commands, h.services, h.download_folders);
  std::vector<Result<Json>> answers;
  auto call = [&](Json args) {
    commands.dispatch("save_downloaded_file", Args("save_downloaded_file", std::move(args)), {},
                      [&](Result<Json> r) { answers.push_back(std::move(r)); });
  };
  call({{"fileName", "hi.md"}, {"bytes", {104, 105}}, {"downloadDir", folder()}});
  call({{"fileName", "hi.md"}, {"bytes", {{"$bytes", "aGk="}}}, {"downloadDir", nullptr}});
  call({{"fileName", "hi.md"}, {"bytes", {104, 300}}});
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(answers[0].value().dump(),
            Json({{"fileName", "hi.md"}, {"path", (h.root / "out" / "hi.md").string()}}).dump());
  EXPECT_EQ(read_file(h.root / "out" / "hi.md"), "hi");
  ASSERT_TRUE(answers[1]);
  EXPECT_EQ(read_file(h.root / "downloads" / "hi.md"), "hi");
  EXPECT_FALSE(answers[2]);
}

TEST_F(SaveDownloadedFile, FolderCommandsUseDownloadsAndThePicker) {
  CommandRegistry commands{PermissionSet{}};
  register_file_commands(commands, h.services, h.download_folders);
  std::vector<Result<Json>> answers;
  auto call = [&](const char* name, Json args) {
    commands.dispatch(name, Args(name, std::move(args)), {},
                      [&](Result<Json> r) { answers.push_back(std::move(r)); });
  };
  call("get_default_download_dir", Json::object());
  EXPECT_EQ(answers.back().value(), (h.root / "downloads").string());

  // A start folder that does not exist is left to the picker; the choice is still answered.
  h.fake.folder_picker->answer = h.root / "chosen";
  call("select_download_dir", {{"currentDir", (h.root / "gone").string()}});
  EXPECT_EQ(h.fake.folder_picker->last_start, std::nullopt);
  EXPECT_EQ(answers.back().value(), (h.root / "chosen").string());
  fs::create_directories(h.root / "there");
  h.fake.folder_picker->answer.reset();
  call("select_download_dir", {{"currentDir", " " + (h.root / "there").string()}});
  EXPECT_EQ(h.fake.folder_picker->last_start, h.root / "there");
  EXPECT_TRUE(answers.back().value().is_null());
}

}  // namespace
}  // namespace quorv
