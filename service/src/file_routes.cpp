/*
 * Serves stored files over HTTP: each route looks its file up (a FileStore by token and name,
 * Releases by package name), answers 404 when nothing matches, and hands the path to send_file.
 * send_file reads the file's size, answers a Range header with 206 and Content-Range or with 416,
 * and streams the bytes through a content provider that reads from one open stream, seeking to the
 * wanted offset on every call.
 */
#include "file_routes.hpp"

#include <fstream>
#include <memory>

#include "byte_range.hpp"
#include "envelope.hpp"

namespace quorv::service {
namespace fs = std::filesystem;

namespace {

constexpr const char* kGone = "文件不存在或已过期";

// Sends a file from disk in pieces, or the one part of it a Range header asks for.
void send_file(const httplib::Request& req, httplib::Response& res, const fs::path& path,
               const std::string& mime, const std::string& download_name, bool inline_display) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    reply_error(res, 404, kGone);
    return;
  }
  // The stream is held by a shared_ptr because the provider lambda keeps a copy of it and runs
  // after send_file has returned.
  auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*stream) {
    reply_error(res, 404, kGone);
    return;
  }
  res.set_header("Accept-Ranges", "bytes");
  const ByteRangeAnswer range = answer_range(req.get_header_value("Range"), size);
  if (range.kind == ByteRangeAnswer::Kind::unsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    reply_error(res, 416, "请求的范围超出文件大小");
    return;
  }
  // Without a part, the whole file goes from offset 0; a part of bytes 100-199 of a 1000-byte file
  // starts at 100 and sends "Content-Range: bytes 100-199/1000".
  std::uint64_t first = 0;
  std::uint64_t length = size;
  if (range.kind == ByteRangeAnswer::Kind::part) {
    first = range.first;
    length = range.length();
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(size));
  }
  // filename*=UTF-8'' with percent-encoding carries non-ASCII download names; "inline" lets a
  // browser show the file instead of saving it.
  res.set_header("Content-Disposition", std::string(inline_display ? "inline" : "attachment") +
                                            "; filename*=UTF-8''" + percent_encode(download_name));
  res.set_content_provider(
      static_cast<std::size_t>(length), mime,
      [stream, first](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
        // Each call reads at most 64 KiB from first + offset; a read that gets nothing returns
        // false, which ends the response.
        char buffer[65536];
        stream->seekg(static_cast<std::streamoff>(first + offset));
        const auto n = std::min(want, sizeof buffer);
        stream->read(buffer, static_cast<std::streamsize>(n));
        const auto got = stream->gcount();
        if (got <= 0) return false;
        return sink.write(buffer, static_cast<std::size_t>(got));
      });
}

}  // namespace

void register_file_routes(httplib::Server& server, FileStore& store, Releases& releases) {
  // Uploaded pictures are stored byte for byte: whatever a file holds, a browser opening it
  // runs nothing of it and sniffs no other type into it.
  server.set_default_headers(
      {{"Content-Security-Policy", "sandbox"}, {"X-Content-Type-Options", "nosniff"}});
  server.Get(R"(/f/([0-9a-f]{32})/([^/]+))", [&store](const httplib::Request& req,
                                                      httplib::Response& res) {
    // Both the token and the download name must match the record, else the answer is the same 404.
    const auto file = store.find(req.matches[1].str(), req.matches[2].str());
    if (!file) {
      reply_error(res, 404, kGone);
      return;
    }
    // Only images are shown inline; every other type downloads as an attachment.
    send_file(req, res, file->path, file->mime, file->name, file->mime.starts_with("image/"));
  });
  server.Get(R"(/releases/([^/]+))", [&releases](const httplib::Request& req,
                                                 httplib::Response& res) {
    const auto package = releases.package(req.matches[1].str());
    if (!package) {
      reply_error(res, 404, "安装包不存在");
      return;
    }
    // Packages always download as attachments under their own file name.
    send_file(req, res, *package, "application/octet-stream", package->filename().string(), false);
  });
}

}  // namespace quorv::service
