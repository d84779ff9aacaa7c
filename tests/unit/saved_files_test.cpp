/*
 * Checks how downloaded files get their names and folders. numbered_file_name and fitted_file_name
 * build each candidate name, adding a number before the extension and cutting the stem to a byte
 * limit. save_downloaded_file trims the requested folder, falls back to Downloads, refuses names
 * with a path or a start-up meaning, and writes under the first free name. It gets the names from
 * place_under_free_name, which offers candidates to a callback until one is placed. FeatureHarness
 * supplies the fake folders, the folder picker and the record of remembered download folders,
 * which the file commands share.
 */
#include "core/saved_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "app/feature_commands.hpp"
#include "feature_harness.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using testing::FeatureHarness;

// Reads the whole file as bytes, so the content can be compared exactly.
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

// The name splits at its last dot. A leading dot is not an extension (".env"), a trailing dot is
// dropped, an empty name becomes "Quorvix", and "..a" splits into the stem "." and ".a".
INSTANTIATE_TEST_SUITE_P(Cases, NumberedFileName,
                         ::testing::Values(NumberCase{"report.docx", 1, "report (1).docx"},
                                           NumberCase{"archive.tar.gz", 1, "archive.tar (1).gz"},
                                           NumberCase{".env", 2, ".env (2)"},
                                           NumberCase{"name.", 1, "name (1)"},
                                           NumberCase{"notes", 12, "notes (12)"},
                                           NumberCase{"", 3, "Quorvix (3)"},
                                           NumberCase{"..a", 1, ". (1).a"}));

struct FitCase {
  const char* name;
  unsigned long long n;
  std::size_t max_bytes;
  const char* expected;
};

class FittedFileName : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedFileName, TheStemGivesWayOnACharacterBoundary) {
  const auto& c = GetParam();
  const std::string fitted = fitted_file_name(c.name, c.n, c.max_bytes);
  EXPECT_EQ(fitted, c.expected);
  // Whatever the case, the result never exceeds max_bytes.
  EXPECT_LE(fitted.size(), c.max_bytes);
}

// n = 0 adds no number. "abcdefgh.docx" in 10 bytes keeps 5 stem bytes plus ".docx". With " (12)"
// in 11 bytes, 1 byte is left for the stem, which gives "a". With " (1)" and ".md" in 11 bytes, 4
// bytes remain, which holds one 3-byte character.
INSTANTIATE_TEST_SUITE_P(
    Cases, FittedFileName,
    ::testing::Values(FitCase{"report.docx", 0, 255, "report.docx"},
                      FitCase{"report.docx", 2, 255, "report (2).docx"},
                      FitCase{"abcdefgh.docx", 0, 10, "abcde.docx"},
                      FitCase{"abcdefgh.docx", 12, 11, "a (12).docx"},
                      // 3-byte characters are never cut: 6 bytes of room keep two of them.
                      FitCase{"\u7b54\u6848\u6587\u4ef6.md", 0, 9, "\u7b54\u6848.md"},
                      FitCase{"\u7b54\u6848\u6587\u4ef6.md", 1, 11, "\u7b54 (1).md"},
                      // A tail too long to be an extension is cut like the rest of the name.
                      FitCase{"a.bcdefghijklmnop", 0, 8, "a.bcdefg"},
                      FitCase{"name.", 1, 255, "name (1)"}));

class SaveDownloadedFile : public ::testing::Test {
 protected:
  // The user chose "out" in the folder picker earlier.
  SaveDownloadedFile() { h.download_folders.remember(h.root / "out"); }
  Result<SavedFile> save(const std::string& name, const std::optional<std::string>& dir,
                         std::string_view bytes = "data") {
    // Each save goes through the fake known folders and the harness's remembered download folders.
    return save_downloaded_file(name, bytes, dir, *h.fake.folders, h.download_folders);
  }
  // The chosen folder does not exist until a save creates it.
  std::string folder() const { return (h.root / "out").string(); }
  FeatureHarness h;
};

TEST_F(SaveDownloadedFile, NumbersWithoutOverwriting) {
  std::vector<std::string> names;
  for (const char* content : {"one", "two", "three"}) {
    // Each round writes different content, so the test can tell which file kept which.
    auto saved = save("a.docx", folder(), content);
    ASSERT_TRUE(saved) << saved.error();
    names.push_back(saved.value().file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.docx", "a (1).docx", "a (2).docx"}));
  EXPECT_EQ(read_file(h.root / "out" / "a.docx"), "one");
  EXPECT_EQ(read_file(h.root / "out" / "a (2).docx"), "three");
}

TEST_F(SaveDownloadedFile, AFolderOfTheSameNameIsTaken) {
  // A folder with the wanted name counts as taken, like a file.
  fs::create_directories(h.root / "out" / "a.docx");
  auto saved = save("a.docx", folder());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value().file_name, "a (1).docx");
  EXPECT_EQ(saved.value().path, h.root / "out" / "a (1).docx");
}

TEST_F(SaveDownloadedFile, TheEmptyNameNamesTheFolderItself) {
  // An empty name is numbered from (1) even on its first save.
  EXPECT_EQ(save("", folder()).value().file_name, "Quorvix (1)");
  EXPECT_EQ(save("", folder()).value().file_name, "Quorvix (2)");
}

TEST_F(SaveDownloadedFile, BlankOrNoFolderMeansDownloadsAndFoldersAreCreated) {
  EXPECT_EQ(save("x.pdf", std::nullopt).value().path, h.root / "downloads" / "x.pdf");
  // A folder of only whitespace means Downloads; x.pdf now exists there, so this save is numbered.
  EXPECT_EQ(save("x.pdf", " \t").value().path, h.root / "downloads" / "x (1).pdf");
  // A chosen folder that is gone by now is made again, with its parents.
  const auto nested = h.root / "new" / "deeper";
  // The nested folder is remembered first, as a picker choice would be. The spaces around the
  // folder text are trimmed, and the missing folders are created.
  h.download_folders.remember(nested);
  EXPECT_EQ(save("x.pdf", "  " + nested.string() + " ").value().path, nested / "x.pdf");
}

TEST_F(SaveDownloadedFile, RefusesNamesWithAPathAndWritesNothing) {
  // A separator of either kind, a drive prefix, "." or ".." refuses the name before anything is
  // written, so "out" is never created.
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
  // A dangling link counts as a taken name, so the save moves to the next number and its target is
  // never created.
  fs::create_symlink(h.root / "elsewhere.txt", h.root / "out" / "a.txt", no_links);
  if (no_links) GTEST_SKIP() << "this system makes no symbolic links: " << no_links.message();
  EXPECT_EQ(save("a.txt", folder()).value().file_name, "a (1).txt");
  EXPECT_FALSE(fs::exists(h.root / "elsewhere.txt"));
}

TEST_F(SaveDownloadedFile, NamesLongerThanTheFileSystemTakesAreShortened) {
  // 85 three-byte characters and ".md" fill 258 bytes; 84 fill 255, and their numbered form
  // "… (1).md" must lose characters again.
  std::string answer;
  std::string text;
  for (int i = 0; i < 84; ++i) {
    answer += "\u7b54";
    text += "\u6587";
  }
  std::vector<std::string> names = {std::string(300, 'a') + ".docx",
                                    std::string(250, 'b') + ".docx"};
#ifndef _WIN32
  // Under wine (where the Windows build's tests run) a long CJK name is refused with "File not
  // found" even within MAX_PATH; a Windows machine is needed to check these there.
  names.push_back(answer + "\u7b54.md");
  names.push_back(text + ".md");
#endif
  // Each name is saved twice. The second save needs " (1)" and must still fit in 255 bytes, keep
  // the extension and not cut a character.
  for (const auto& name : names) {
    for (int round = 0; round < 2; ++round) {
      auto saved = save(name, folder(), "x");
      ASSERT_TRUE(saved) << saved.error();
      const std::string& got = saved.value().file_name;
      EXPECT_LE(got.size(), 255u) << got;
      EXPECT_EQ(got.substr(got.rfind('.')), name.substr(name.rfind('.'))) << got;
      EXPECT_EQ(got.find("\xef\xbf\xbd"), std::string::npos) << "cut inside a character";
      // Json's dump throws on invalid UTF-8, so a name cut inside a character would fail here.
      EXPECT_NO_THROW((void)Json(got).dump()) << "not UTF-8";
      EXPECT_EQ(read_file(saved.value().path), "x");
      if (round == 1) {
        EXPECT_NE(got.find(" (1)."), std::string::npos) << got;
      }
    }
  }
}

TEST_F(SaveDownloadedFile, AnErrorOtherThanExistsEndsTheSearch) {
  fs::create_directories(h.root / "out");
  int offers = 0;
  // A callback result of Failed ends the search after the first offer, and its error text becomes
  // the result, unlike a name that already exists.
  auto placed = place_under_free_name(h.root / "out", "a.docx",
                                      [&offers](const fs::path&, std::string& error) {
                                        ++offers;
                                        error = "Read-only file system";
                                        return PlaceOutcome::Failed;
                                      });
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "Read-only file system");
  EXPECT_EQ(offers, 1);
}

TEST_F(SaveDownloadedFile, NeverWritesDotFilesOrStartUpFiles) {
  // Downloads set to the home folder, as users turn the folder off.
  const std::string home = (h.root / "downloads").string();
  // Dot-files and Windows start-up names are refused whatever their case, and even with a trailing
  // dot and space. The refusal carries the product's invalid-name text.
  for (const char* name : {".profile", ".bash_login", ".bashrc", ".xsessionrc", ".pam_environment",
                           ".config", "desktop.ini", "AUTORUN.INF", "Desktop.ini. "}) {
    auto saved = save(name, home);
    ASSERT_FALSE(saved) << name;
    EXPECT_NE(saved.error().find("文件名无效"), std::string::npos) << saved.error();
  }
  // The refused saves create no folder at all; only the ordinary name at the end is written.
  EXPECT_FALSE(fs::exists(h.root / "downloads"));
  EXPECT_TRUE(save("profile.txt", home));
}

TEST_F(SaveDownloadedFile, TheCommandTakesBothByteFormsAndAnswersTheRecord) {
  CommandRegistry commands{PermissionSet{}};
  register_file_commands(commands, h.services, h.download_folders);
  std::vector<Result<Json>> answers;
  auto call = [&](Json args) {
    commands.dispatch("save_downloaded_file", Args("save_downloaded_file", std::move(args)), {},
                      [&](Result<Json> r) { answers.push_back(std::move(r)); });
  };
  // Bytes arrive either as an array of numbers or as a {"$bytes": base64} object, and both calls
  // write "hi". A null downloadDir means Downloads.
  call({{"fileName", "hi.md"}, {"bytes", {104, 105}}, {"downloadDir", folder()}});
  call({{"fileName", "hi.md"}, {"bytes", {{"$bytes", "aGk="}}}, {"downloadDir", nullptr}});
  // 300 is not a byte, so the call is refused.
  call({{"fileName", "hi.md"}, {"bytes", {104, 300}}});
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[0]);
  // The answer record holds the final file name and the full path.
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
  // A start folder that does not exist is not passed to the picker, which still gets to answer
  // with the chosen folder.
  call("select_download_dir", {{"currentDir", (h.root / "gone").string()}});
  EXPECT_EQ(h.fake.folder_picker->last_start, std::nullopt);
  EXPECT_EQ(answers.back().value(), (h.root / "chosen").string());
  fs::create_directories(h.root / "there");
  h.fake.folder_picker->answer.reset();
  // The leading space is trimmed, so the existing folder becomes the start. A picker with no
  // answer gives null.
  call("select_download_dir", {{"currentDir", " " + (h.root / "there").string()}});
  EXPECT_EQ(h.fake.folder_picker->last_start, h.root / "there");
  EXPECT_TRUE(answers.back().value().is_null());
}

}  // namespace
}  // namespace quorv
