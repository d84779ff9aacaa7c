// The file host: exact ranges, nothing runs from stored bytes, replaced pictures and expired
// documents are gone (their records stay and say so).
#include <gtest/gtest.h>

#include "test_service.hpp"

namespace quorv::service::test {
namespace {

// Each test gets one signed-up user and a service whose produced files live 3600 seconds. produce
// converts an answer to Markdown and returns the file's path from /f/ on. get asks the file host's
// own port and adds a Range header only when one is given.
class FileHost : public ::testing::Test {
 protected:
  TestService service{[](ServiceOptions& o) { o.file_lifetime = 3600; }};
  Session user = service.sign_up("hosted01");

  std::string produce(const std::string& answer) {
    const Reply r = service.post("/v11/convert-to-md", {{"answer", answer}}, user.access_token);
    EXPECT_TRUE(r.success()) << r.body;
    const std::string url = r.envelope["data"]["url"];
    return url.substr(url.find("/f/"));
  }
  httplib::Result get(const std::string& path, const std::string& range = {}) {
    httplib::Client client("127.0.0.1", service.files_port());
    client.set_read_timeout(20, 0);
    if (range.empty()) return client.Get(path.c_str());
    return client.Get(path.c_str(), {{"Range", range}});
  }
};

TEST_F(FileHost, RangesAreExactOrTheWholeFile) {
  std::string content = "# 范围\n";
  // The heading line takes 9 bytes: "# ", two 3-byte characters and a newline. The rest is padding
  // up to 9808 bytes, so every range below is checked against known bytes.
  content.resize(9808, 'a');
  const std::string path = produce(content);
  // About 4900 characters of one repeated range show that a long range list is answered with the
  // whole file.
  std::string many = "bytes=0-4999";
  while (many.size() < 4900) many += ",0-4999";
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::size_t first;
    std::size_t length;
  };
  const Case cases[] = {
      {"", 200, "", 0, 9808},
      {"bytes=0-99", 206, "bytes 0-99/9808", 0, 100},
      {"bytes=9000-99999", 206, "bytes 9000-9807/9808", 9000, 808},
      {"bytes=-100", 206, "bytes 9708-9807/9808", 9708, 100},
      {"bytes=99999-", 416, "bytes */9808", 0, 0},
      {"bytes=9808-", 416, "bytes */9808", 0, 0},
      {"bytes=0-1,5-6", 200, "", 0, 9808},
      {"bytes=0-0,0-0,0-0,0-0", 200, "", 0, 9808},
      {many, 200, "", 0, 9808},
      // Malformed ranges are ignored: the whole file.
      {"bytes=abc", 200, "", 0, 9808},
      {"bytes=5-2", 200, "", 0, 9808},
      {"bytes=-", 200, "", 0, 9808},
      {"bytes", 200, "", 0, 9808},
      {"pages=1-2", 200, "", 0, 9808},
      {"bytes=--5", 200, "", 0, 9808},
  };
  for (const auto& c : cases) {
    const auto res = get(path, c.range);
    ASSERT_TRUE(res) << c.range.substr(0, 40) << " " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << c.range.substr(0, 40);
    EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range) << c.range.substr(0, 40);
    // For a 416, only the status and the Content-Range are checked.
    if (c.status == 416) continue;
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.length));
    EXPECT_EQ(res->body, content.substr(c.first, c.length)) << c.range.substr(0, 40);
  }
}

// The sandbox policy and nosniff come with every answer of the file host, found or not: a produced
// file, an unknown file path and an unknown release.
TEST_F(FileHost, AnswersCarryASandboxPolicy) {
  const std::string path = produce("# 文档\n");
  for (const std::string& p : {path, std::string("/f/0123456789abcdef0123456789abcdef/x.md"),
                               std::string("/releases/none.exe")}) {
    const auto res = get(p);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "sandbox") << p;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << p;
  }
}

// Uploading a second picture deletes the first one's file. Its address then answers 404, while the
// user's record points at the second.
TEST_F(FileHost, AReplacedPictureIsGone) {
  auto upload = [&](const std::string& bytes) {
    const Reply r = service.post_form("/v11/upload-avatar",
                                      {{"avatar", bytes, "a.gif", "image/gif"}}, user.access_token);
    EXPECT_TRUE(r.success()) << r.body;
    return r.envelope["data"]["avatar"].get<std::string>();
  };
  const std::string first = upload("GIF89a first");
  const std::string second = upload("GIF89a second");
  EXPECT_EQ(service.fetch(first).status, 404);
  const Reply now = service.fetch(second);
  EXPECT_EQ(now.status, 200);
  EXPECT_EQ(now.body, "GIF89a second");
  EXPECT_EQ(service.get("/v11/get-user-info", user.access_token).envelope["data"]["avatar"],
            second);
}

// With a lifetime of 3600 seconds, the first file is made at 0 and the second at 1800. After 1801
// more seconds the clock reads 3601, one second past the first file's hour and 1801 seconds into
// the second's. The records list comes newest first, and the expired record keeps its file name.
TEST_F(FileHost, ProducedFilesExpireAndTheirRecordsSaySo) {
  const std::string old_path = produce("# 旧文档\n");
  service.clock().advance(1800);
  const std::string new_path = produce("# 新文档\n");
  EXPECT_EQ(get(old_path)->status, 200);
  service.clock().advance(1801);  // the first is past its hour, the second is not
  const auto expired = get(old_path);
  EXPECT_EQ(expired->status, 404);
  EXPECT_NE(expired->body.find("文件不存在或已过期"), std::string::npos);
  EXPECT_EQ(get(new_path)->status, 200);
  const json list =
      service.get("/v11/my-convert-record?page=1", user.access_token).envelope["data"]["list"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["file_expired"], false);
  EXPECT_EQ(list[1]["file_expired"], true);
  EXPECT_NE(list[1]["remote_file_name"].get<std::string>().find(old_path), std::string::npos);
  // The next file written also takes the expired ones off the disk.
  produce("# 第三个\n");
  // Two files remain, the second and the third; the expired first one was removed when the third
  // was written.
  std::size_t on_disk = 0;
  for ([[maybe_unused]] const auto& f :
       std::filesystem::directory_iterator(service.data_dir() / "data" / "files")) {
    ++on_disk;
  }
  EXPECT_EQ(on_disk, 2u);
}

}  // namespace
}  // namespace quorv::service::test
