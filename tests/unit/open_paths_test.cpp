// open_path hands the desktop local files and folders only, never an address or a program;
// reveal_path and open_path answer the system's refusals with the product's own texts.
#include "core/open_paths.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>

#include "facility_test_support.hpp"
#include "platform/fake/fake_platform.hpp"
#include "platform/file_system.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Each test gets a fresh temporary folder holding report.docx and a subfolder, and a fake opener
// that records what was opened or revealed and can be told to fail or decline.
class OpenPathsTest : public ::testing::Test {
 protected:
  OpenPathsTest() {
    make_file("report.docx");
    fs::create_directories(dir / "folder");
  }
  // The default mode has no execute bit, so a file counts as a program only when a test sets one
  // or names it that way.
  fs::path make_file(const std::string& name,
                     fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    const auto path = dir / name;
    std::ofstream(path) << "content";
    fs::permissions(path, mode);
    return path;
  }

  TempFolder temp;
  // Declared after temp because members are initialised in declaration order, and temp must exist
  // before its path is read.
  const fs::path dir = temp.path();
  fake::FakeOpener opener;
};

TEST_F(OpenPathsTest, ExistingFilesAndFoldersReachTheDesktop) {
  // A folder with a trailing separator is accepted like the same folder without one.
  for (const auto& path : {dir / "report.docx", dir / "folder", dir / "folder" / ""}) {
    EXPECT_TRUE(open_path(opener, path.string())) << path;
  }
  // The fake records one entry per successful open.
  EXPECT_EQ(opener.opened.size(), 3u);
}

TEST_F(OpenPathsTest, AddressesAndRelativePathsNeverReachTheDesktop) {
  const std::vector<std::string> refused = {
      "probe-custom:payload",
      "ms-word:ofe|u|http://example.com/a.docx",
      "vnd.libreoffice.command:.uno:Open",
      "smb://server/share/x.docx",
      "javascript:alert(1)",
      "file://" + (dir / "report.docx").string(),
      "https://example.com/a.docx",
      "report.docx",
      "./report.docx",
      "~/report.docx",
      "//server/share/report.docx",
      "",
      std::string("/tmp/a\0b", 8),
  };
  for (const auto& path : refused) {
    auto opened = open_path(opener, path);
    ASSERT_FALSE(opened) << path;
    // Every refusal here carries the same text, which asks for an absolute path.
    EXPECT_NE(opened.error().find("by its absolute path"), std::string::npos) << opened.error();
  }
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(OpenPathsTest, ProgramsScriptsAndDesktopEntriesAreNotStarted) {
  // Names are refused by their last extension, whatever its case: x.LNK, setup.EXE, and
  // notes.md.sh despite its inner .md.
  std::vector<fs::path> refused = {make_file("notes.md.sh"), make_file("probe.desktop"),
                                   make_file("x.LNK"), make_file("setup.EXE"),
                                   make_file("run.cmd")};
#ifndef _WIN32
  // Execute bits and links to programs exist where POSIX rights do; Windows goes by the name.
  refused.push_back(make_file("tool", fs::perms::owner_all));
  // Any execute bit is enough, even the group's alone on a name that ends in .pdf.
  refused.push_back(make_file("looks-like.pdf", fs::perms::owner_read | fs::perms::group_exec));
  // The link has a harmless name but points at a desktop entry, and it is refused, so the link's
  // target decides.
  fs::create_symlink(dir / "probe.desktop", dir / "harmless.txt");
  refused.push_back(dir / "harmless.txt");
#endif
  for (const auto& path : refused) {
    auto opened = open_path(opener, path.string());
    ASSERT_FALSE(opened) << path;
    EXPECT_NE(opened.error().find("does not start programs"), std::string::npos) << opened.error();
  }
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(OpenPathsTest, MissingFilesAndDevicesAreRefused) {
  auto missing = open_path(opener, (dir / "gone.docx").string());
  ASSERT_FALSE(missing);
  // A missing file is refused with the path followed by the system's own message.
  EXPECT_EQ(missing.error(), (dir / "gone.docx").string() + ": No such file or directory");
#ifndef _WIN32
  // A named pipe is neither a regular file nor a folder, so it is refused before reaching the
  // desktop.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  auto pipe = open_path(opener, (dir / "pipe").string());
  ASSERT_FALSE(pipe);
  EXPECT_NE(pipe.error().find("files and folders only"), std::string::npos);
#endif
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(OpenPathsTest, TheSystemsAnswersBecomeTheProductsTexts) {
  const auto file = (dir / "report.docx").string();
  // fail is the error the fake opener reports, and declined makes it refuse without an error text;
  // the two optional fields hold the expected error or nullopt for success.
  struct Case {
    std::optional<std::string> fail;
    bool declined;
    std::optional<std::string> open_error;
    std::optional<std::string> reveal_error;
  };
  // A silent decline becomes the product's kOpenFailedText or kRevealFailedText, while a system
  // error text is passed through unchanged.
  const Case cases[] = {
      {std::nullopt, false, std::nullopt, std::nullopt},
      {std::nullopt, true, kOpenFailedText, kRevealFailedText},
      {"Failed to execute child process", false, "Failed to execute child process",
       "Failed to execute child process"},
  };
  for (const auto& c : cases) {
    opener.fail = c.fail;
    opener.declined = c.declined;
    auto opened = open_path(opener, file);
    auto revealed = reveal_path(opener, file);
    EXPECT_EQ(opened ? std::nullopt : std::optional(opened.error()), c.open_error);
    EXPECT_EQ(revealed ? std::nullopt : std::optional(revealed.error()), c.reveal_error);
  }
  // All three reveals reach the fake even when it declines or fails, so the count is three.
  EXPECT_EQ(opener.revealed.size(), 3u);
}

#ifndef _WIN32
// Files are judged by what they are, as the desktop judges them before it picks their program.
TEST_F(OpenPathsTest, WhatRunsCodeIsRefusedByItsContentWhateverItsMode) {
  // Binary mode keeps the NUL bytes of the samples, and no execute bit is set, so only the content
  // can cause a refusal.
  const auto write = [this](const std::string& name, const std::string& content) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
  };
  // The ELF signature is padded with zeros to 64 bytes.
  std::string elf(
      "\x7f"
      "ELF\x02\x01\x01",
      7);
  elf += std::string(57, '\0');
  // None of these names ends in a program extension that the earlier test refuses, except
  // convert.py; the shell script and the desktop entry have no extension at all.
  const std::vector<fs::path> refused = {
      write("tool", elf),
      write("setup-helper", "#!/bin/sh\nrm -rf ~\n"),
      write("notes", "[Desktop Entry]\nType=Application\nExec=sh -c id\n"),
      write("convert.py", "import os\nos.system('id')\n"),
      write("viewer.jnlp", "<?xml version=\"1.0\"?>\n<jnlp spec=\"1.0+\"></jnlp>\n"),
      write("package.deb", "!<arch>\ndebian-binary   \n"),
      write("app.flatpakref", "[Flatpak Ref]\nName=org.example.App\n"),
      write("unknown-binary", std::string("\x01\x02\x03\x04\x00\xff\xfe", 7)),
  };
  for (const auto& path : refused) {
    auto opened = open_path(opener, path.string());
    // The detected content type is printed so that a failure shows how the file was judged.
    ASSERT_FALSE(opened) << path << " as " << file_content_type(path);
    EXPECT_NE(opened.error().find("does not start programs"), std::string::npos) << opened.error();
  }
  EXPECT_TRUE(opener.opened.empty());

  // Documents, images and text must still open, so the check refuses only what runs code.
  const std::vector<fs::path> kept = {
      write("answer.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"),
      write("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
      write("answer.md", "# Title\n\nText.\n"),
      write("notes.txt", "plain words\n"),
      dir / "report.docx",
  };
  for (const auto& path : kept) {
    EXPECT_TRUE(open_path(opener, path.string())) << path << " as " << file_content_type(path);
  }
  EXPECT_EQ(opener.opened.size(), kept.size());
}

TEST_F(OpenPathsTest, RevealShowsItemsWhoseParentIsAFolderOnly) {
  const auto file = dir / "report.docx";
  // Reveal refuses paths below a file, a file with a trailing slash or a dot step, anything under
  // a missing folder, relative paths and double-slash paths.
  for (const auto& path : {file.string() + "/x", file.string() + "/", file.string() + "/.",
                           file.string() + "/..", (dir / "gone" / "x").string(),
                           std::string("report.docx"), std::string("//server/share/x")}) {
    EXPECT_FALSE(reveal_path(opener, path)) << path;
  }
  EXPECT_TRUE(opener.revealed.empty());
  ASSERT_TRUE(reveal_path(opener, file.string()));
  ASSERT_TRUE(reveal_path(opener, (dir / "folder" / "").string()));
  ASSERT_EQ(opener.revealed.size(), 2u);
  // Revealed paths are recorded in canonical form, and a folder given with a trailing separator is
  // revealed as the folder itself.
  EXPECT_EQ(opener.revealed[0], fs::canonical(file));
  EXPECT_EQ(opener.revealed[1], fs::canonical(dir / "folder"));
}
#endif

}  // namespace
}  // namespace quorv
