// Creating a file only where nothing is yet, under a name the ANSI code page cannot spell.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;

class Win32NewFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / path_from_utf8("quorv-新文件-test");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(Win32NewFile, AChineseNameIsCreatedWrittenAndThenRefused) {
  const fs::path path = folder_ / path_from_utf8("季度总结.docx");
  std::error_code error;
  std::FILE* file = create_new_file(path, error);
  ASSERT_NE(file, nullptr) << error.message();
  ASSERT_EQ(std::fwrite("PK", 1, 2, file), 2u);
  ASSERT_EQ(std::fclose(file), 0);

  // The name on disk is the Unicode name, not its ANSI approximation.
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(utf8_of(path.filename()), "季度总结.docx");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PK");
  in.close();

  EXPECT_EQ(create_new_file(path, error), nullptr);
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(fs::file_size(path), 2u);  // the existing file is left as it was
}

TEST_F(Win32NewFile, AMissingFolderIsAnErrorOtherThanExists) {
  std::error_code error;
  EXPECT_EQ(create_new_file(folder_ / L"missing" / L"a.txt", error), nullptr);
  EXPECT_TRUE(error);
  EXPECT_NE(error, std::errc::file_exists);
}

}  // namespace
}  // namespace quorv
