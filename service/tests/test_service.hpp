#pragma once
// A whole service on loopback (free ports, a temporary data folder, a clock moved by hand) and an
// HTTP client for it.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "clock.hpp"
#include "options.hpp"
#include "server.hpp"

namespace quorv::service::test {

using json = nlohmann::json;

class ManualClock final : public Clock {
 public:
  std::int64_t now() const override { return now_.load(); }
  void advance(std::int64_t seconds) { now_ += seconds; }

 private:
  std::atomic<std::int64_t> now_{1'800'000'000};
};

struct Reply {
  int status = 0;
  std::string body;
  json envelope;  // discarded when the body is not JSON
  httplib::Headers headers;
  bool success() const { return envelope.is_object() && envelope.value("success", false); }
  std::string message() const {
    return envelope.is_object() ? envelope.value("message", std::string()) : std::string();
  }
};

struct Session {
  std::int64_t user_id = 0;
  std::string access_token;
  std::string refresh_token;
};

// A fresh temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestService {
 public:
  // `adjust` may change the options before the service starts.
  explicit TestService(const std::function<void(ServiceOptions&)>& adjust = {});
  ~TestService();

  ManualClock& clock() { return clock_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  int port() const { return service_->port(); }
  int files_port() const { return service_->files_port(); }

  Reply get(const std::string& path, const std::string& token = {});
  Reply post(const std::string& path, const json& body, const std::string& token = {});
  Reply post_raw(const std::string& path, const std::string& body, const std::string& content_type,
                 const std::string& token = {});
  Reply post_form(const std::string& path, const httplib::MultipartFormDataItems& items,
                  const std::string& token = {});
  // GET of an absolute address on the file host.
  Reply fetch(const std::string& url);

  // Signs a new user up; fails the test when that does not work.
  Session sign_up(const std::string& username, const std::string& password = "secret123");

 private:
  TempDir dir_;
  ManualClock clock_;
  std::unique_ptr<Service> service_;
};

// Runs pandoc to read a Word file back as Markdown.
std::string docx_as_markdown(const std::string& docx_bytes);

}  // namespace quorv::service::test
