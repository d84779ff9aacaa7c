// download_to_folder through the command table, against a real HTTP server on the loopback
// interface: the saved file's bytes and name, and the failures that must leave nothing behind.
#include "core/file_download.hpp"

#include <gtest/gtest.h>
#include "loopback_httplib.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/download_command.hpp"
#include "facility_test_support.hpp"
#include "feature_harness.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;

// Every byte value, in an order that a shifted or cut copy cannot match.
std::string file_of(std::size_t size) {
  // Byte i is (i*31 + i/256) & 0xff. For example, byte 9 is 279 & 0xff = 23, and byte 256 is 7937
  // & 0xff = 1.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 256) & 0xff);
  return bytes;
}

// An HTTP server on the loopback interface, running on its own thread, with a gate that lets a
// handler wait until the test releases it.
class FileHost {
 public:
  FileHost() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Releasing first lets a handler blocked in hold() return, so stop() and join() do not wait out
  // its timeout.
  ~FileHost() {
    release();
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  // Blocks a handler until release() (or a few seconds), telling the test it got there.
  void hold() {
    // Sets held and wakes wait_until_held, then waits for release() or ten seconds.
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
  }
  // Returns false if no handler reached hold() within ten seconds.
  bool wait_until_held() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return held; });
  }
  void release() {
    std::lock_guard lock(mutex);
    // released stays true, so any later hold() returns at once.
    released = true;
    changed.notify_all();
  }

  httplib::Server server;
  int port = 0;

 private:
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
};

class DownloadToFolder : public ::testing::Test {
 protected:
  // Nothing listens on port 1: a permitted address that refuses the connection.
  DownloadToFolder()
      : http(UrlScope({host.url(""), "http://127.0.0.1:1"}, true)),
        commands(PermissionSet::built_in()) {
    // The out folder is chosen but not created here; the download itself must create it.
    h.download_folders.remember(out());
    // The command runs on the fake task runner, which is what EndingTheProgram stops.
    register_download_command(commands, *h.fake.tasks, http, *h.fake.folders, h.download_folders);
    host.server.Get("/files/report.docx", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served, "application/octet-stream");
    });
  }

  // testing::call waits up to 30 seconds for the answer from the background task.
  Result<Json> download(const std::string& url, const std::string& name, Json dir) {
    return testing::call(commands, "convert-panel", "download_to_folder",
                         {{"url", url}, {"fileName", name}, {"downloadDir", std::move(dir)}});
  }

  fs::path out() const { return h.root / "out"; }

  // What a folder holds, hidden files included; nothing for a folder that does not exist.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload makes a missing folder list as empty instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::FeatureHarness h;
  FileHost host;
  HttpFacility http;
  CommandRegistry commands;
  // That is 3 * 1048576 + 17 = 3145745 bytes, which is not a round size.
  std::string served = file_of(3 * 1024 * 1024 + 17);
};

TEST_F(DownloadToFolder, WritesTheServedBytesAndAnswersTheSavedFileRecord) {
  auto saved = download(host.url("/files/report.docx"), "report.docx", out().string());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved.value().dump(),
            Json({{"fileName", "report.docx"}, {"path", (out() / "report.docx").string()}}).dump());
  // The check compares with == inside EXPECT_TRUE, so a mismatch does not print two strings of
  // about 3 MiB.
  EXPECT_TRUE(testing::read_text(out() / "report.docx") == served);
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"report.docx"});
}

TEST_F(DownloadToFolder, NumbersTheNameAndLeavesTheFilesThereAlone) {
  fs::create_directories(out());
  testing::write_text(out() / "report.docx", "mine");
  // A folder with the first numbered name also blocks that name, so the next free name is "report
  // (2).docx".
  fs::create_directories(out() / "report (1).docx");
  auto saved = download(host.url("/files/report.docx"), "report.docx", out().string());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved.value()["fileName"], "report (2).docx");
  EXPECT_EQ(testing::read_text(out() / "report.docx"), "mine");
  EXPECT_TRUE(testing::read_text(out() / "report (2).docx") == served);
}

TEST_F(DownloadToFolder, ALongNameIsShortenedTwiceAndNoTemporaryFileStays) {
  // That is 254 + 5 = 259 characters, over 255. The second run must also fit " (1)" before the
  // extension.
  const std::string name = std::string(254, 'n') + ".docx";
  for (const char* numbered : {"", " (1)"}) {
    auto saved = download(host.url("/files/report.docx"), name, out().string());
    ASSERT_TRUE(saved) << saved.error();
    const std::string got = saved.value()["fileName"];
    EXPECT_LE(got.size(), 255u);
    EXPECT_TRUE(got.ends_with(std::string(numbered) + ".docx")) << got;
  }
  const auto names = names_in(out());
  ASSERT_EQ(names.size(), 2u);
  // The temporary .part file of each download is gone once it answers.
  for (const auto& left : names) EXPECT_FALSE(left.ends_with(".part")) << left;
}

TEST(LeftPartialDownloads, OnlyTheTemporaryFilesOfDownloadsAreRemoved) {
  testing::FeatureHarness h;
  const auto folder = h.root / "out";
  // A folder with a leftover's exact name is kept, because only files are removed.
  fs::create_directories(folder / ".quorvix-download-00000000000000aa.part");  // a folder
  // The kept names have too few hex digits, no leading dot, another name, or ".partx" as the
  // ending.
  const std::vector<std::string> kept = {".quorvix-download-00000000000000aa.part",
                                         ".quorvix-download-1234.part",
                                         "quorvix-download-0123456789abcdef.part", "report.docx",
                                         ".quorvix-download-0123456789abcdef.partx"};
  for (const auto& name : kept) {
    if (!fs::exists(folder / name)) testing::write_text(folder / name, "mine");
  }
  // Only this file has the full leftover form: a dot, 16 hex digits and ".part".
  testing::write_text(folder / ".quorvix-download-0123456789abcdef.part", "left by a killed run");
  testing::write_text(h.root / "elsewhere", "not ours");
  // A link with a leftover's name is never followed or removed, where the system makes links.
  std::error_code no_links;
  fs::create_symlink(h.root / "elsewhere", folder / ".quorvix-download-fedcba9876543210.part",
                     no_links);
  // The folder "gone" does not exist, and the call still cleans the other folder.
  remove_left_partial_downloads({folder, h.root / "gone"});
  auto expected = kept;
  // If the link could not be made, no_links holds the error and no link is expected.
  if (!no_links) expected.push_back(".quorvix-download-fedcba9876543210.part");
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(testing::read_text(h.root / "elsewhere"), "not ours");
}

TEST_F(DownloadToFolder, NoFolderMeansDownloadsAndRedirectsOnTheFileHostAreFollowed) {
  host.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    // The redirect stays on the file host, which the scope admits.
    res.set_redirect("/files/report.docx", 302);
  });
  auto saved = download(host.url("/moved"), "report.docx", nullptr);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved.value()["path"], (h.root / "downloads" / "report.docx").string());
  // The redirect's own body never reaches the file.
  EXPECT_TRUE(testing::read_text(h.root / "downloads" / "report.docx") == served);
}

// One way a download must fail, and the error text it must give.
struct FailureCase {
  const char* what;
  const char* path;     // on the file host; empty: the address is `address`
  const char* address;  // used when `path` is empty
  const char* file_name;
  const char* folder;    // under the test's root; "out" is the chosen folder
  const char* expected;  // part of the error text
};

class DownloadFailure : public DownloadToFolder,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, AnswersWhyAndLeavesNoFileBehind) {
  const FailureCase& c = GetParam();
  // Routes for a 404, a redirect to a host outside the scope, and an answer that is cut off.
  host.server.Get("/missing.docx", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such file", "text/plain");
  });
  host.server.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("https://files.example.org/report.docx", 302);
  });
  // The answer promises more than it sends: the connection ends halfway through the file.
  host.server.Get("/cut.docx", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(served.size(), "application/octet-stream",
                             [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The first call sends half the file. The next call comes at offset
                               // 1572872 (half of 3145745) and returns false, which ends the
                               // connection short of the promised length.
                               if (offset >= served.size() / 2) return false;
                               sink.write(served.data() + offset, served.size() / 2);
                               return true;
                             });
  });
  // blocked/a-file is a file, so the remembered folder under it cannot be created and fails with
  // "Not a directory".
  fs::create_directories(h.root / "blocked");
  testing::write_text(h.root / "blocked" / "a-file", "x");
  h.download_folders.remember(h.root / "blocked" / "a-file" / "sub");

  // An empty path means the case's address is used as it stands.
  const std::string url = c.path[0] != '\0' ? host.url(c.path) : std::string(c.address);
  auto saved = download(url, c.file_name, (h.root / c.folder).string());
  ASSERT_FALSE(saved) << c.what;
  EXPECT_NE(saved.error().find(c.expected), std::string::npos) << c.what << ": " << saved.error();
  // Neither the chosen folder nor Downloads may hold anything, including a .part file.
  EXPECT_EQ(names_in(out()), std::vector<std::string>{}) << c.what;
  EXPECT_EQ(names_in(h.root / "downloads"), std::vector<std::string>{}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailure,
    ::testing::Values(FailureCase{"refused host", "", "https://files.example.org/report.docx",
                                  "report.docx", "out", "url not allowed on the configured scope"},
                      FailureCase{
                          "redirect to a refused host", "/elsewhere", "", "report.docx", "out",
                          "url not allowed on the configured scope: https://files.example.org"},
                      FailureCase{"HTTP 404", "/missing.docx", "", "missing.docx", "out",
                                  "下载失败 (HTTP 404 Not Found)"},
                      FailureCase{"connection refused", "", "http://127.0.0.1:1/report.docx",
                                  "report.docx", "out", "http request failed"},
                      FailureCase{"connection ends early", "/cut.docx", "", "cut.docx", "out",
                                  "http request failed"},
                      FailureCase{"folder that cannot be made", "/files/report.docx", "",
                                  "report.docx", "blocked/a-file/sub", "Not a directory"},
                      FailureCase{"folder not chosen", "/files/report.docx", "", "report.docx",
                                  "elsewhere", "only into the Downloads folder or a folder chosen"},
                      FailureCase{"name with a path", "/files/report.docx", "", "../report.docx",
                                  "out", "文件名无效"},
                      FailureCase{"name of a program", "/files/report.docx", "", "report.desktop",
                                  "out", "文件名无效"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      // Keeps only letters and digits, so "HTTP 404" names the case "HTTP404".
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST_F(DownloadToFolder, OnlyWindowsOfThePermissionSetMayCallIt) {
  // "stranger" is not among the windows that the built-in permission set lets call this command.
  auto refused = testing::call(commands, "stranger", "download_to_folder",
                               {{"url", host.url("/files/report.docx")},
                                {"fileName", "report.docx"},
                                {"downloadDir", nullptr}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("download_to_folder not allowed"), std::string::npos);
}

TEST_F(DownloadToFolder, EndingTheProgramCancelsADownloadUnderWayAndRemovesItsFile) {
  host.server.Get("/slow.docx", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(served.size(), "application/octet-stream",
                             [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // Each call sends 4096 bytes from the current offset. After the
                               // first chunk, the handler blocks in hold() until it is released.
                               sink.write(served.data() + offset, 4096);
                               if (offset == 0) host.hold();
                               return true;
                             });
  });
  auto answer = testing::start_call(commands, "convert-panel", "download_to_folder",
                                    {{"url", host.url("/slow.docx")},
                                     {"fileName", "slow.docx"},
                                     {"downloadDir", out().string()}});
  // Stopping the tasks only once the server is blocked makes sure the download is under way.
  ASSERT_TRUE(host.wait_until_held());
  // Stopping the task runner stands for the program ending. The download answers
  // kRequestCancelledText and leaves no partial file behind.
  h.fake.tasks->stop();
  auto result = testing::wait_answer(answer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRequestCancelledText);
  EXPECT_EQ(names_in(out()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorv
