/*
 * Runs a complete service for tests inside a throwaway data folder and talks to it over loopback
 * HTTP. The constructor fills in test defaults, lets the caller adjust them, starts the service on
 * ports picked by the system and throws if it cannot start. Each request helper opens a new
 * client, adds a bearer header only when given a token and turns the result into a Reply. fetch
 * reaches the file host, and sign_up registers a user and returns its tokens.
 */
#include "test_service.hpp"

#include <gtest/gtest.h>

#include "crypto.hpp"
#include "subprocess.hpp"

namespace quorv::service::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // init_crypto runs before random_hex draws the folder's suffix.
  init_crypto();
  path_ = fs::temp_directory_path() / ("quorv-service-test-" + random_hex(8));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

TestService::TestService(const std::function<void(ServiceOptions&)>& adjust) {
  ServiceOptions options;
  options.data_dir = (dir_.path() / "data").string();
  // Port 0 lets the system choose free ports; tests read them back through port() and
  // files_port().
  options.port = 0;
  options.files_port = 0;
  options.http_threads = 8;
  // Most tests print nothing: no browser is started for them ahead of time.
  options.print_warm_up = false;
  // adjust runs after the defaults, so a test's settings override them.
  if (adjust) adjust(options);
  service_ = std::make_unique<Service>(options, clock_);
  const std::string error = service_->start();
  if (!error.empty()) throw std::runtime_error("service did not start: " + error);
}

// stop runs before the members are destroyed. service_ is declared last, so it is destroyed before
// the clock and folder it uses.
TestService::~TestService() { service_->stop(); }

namespace {

// A transport failure, such as a timeout or a refused connection, gives status -1. A body that is
// not JSON parses without throwing into a discarded value, so success() and message() fall back to
// false and empty.
Reply to_reply(const httplib::Result& result) {
  Reply reply;
  if (!result) {
    reply.status = -1;
    return reply;
  }
  reply.status = result->status;
  reply.body = result->body;
  reply.headers = result->headers;
  reply.envelope = json::parse(result->body, nullptr, false);
  return reply;
}

// PDFs and share pages may take a while on a busy machine; the client waits for them.
void patient(httplib::Client& client) { client.set_read_timeout(120, 0); }

httplib::Headers auth(const std::string& token) {
  // With no token, no Authorization header is sent, which is how tests reach the 401 paths.
  if (token.empty()) return {};
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace

Reply TestService::get(const std::string& path, const std::string& token) {
  httplib::Client client("127.0.0.1", port());
  patient(client);
  return to_reply(client.Get(path.c_str(), auth(token)));
}

Reply TestService::post(const std::string& path, const json& body, const std::string& token) {
  return post_raw(path, body.dump(), "application/json", token);
}

Reply TestService::post_raw(const std::string& path, const std::string& body,
                            const std::string& content_type, const std::string& token) {
  httplib::Client client("127.0.0.1", port());
  patient(client);
  return to_reply(client.Post(path.c_str(), auth(token), body, content_type.c_str()));
}

Reply TestService::post_form(const std::string& path, const httplib::MultipartFormDataItems& items,
                             const std::string& token) {
  httplib::Client client("127.0.0.1", port());
  patient(client);
  return to_reply(client.Post(path.c_str(), auth(token), items));
}

Reply TestService::fetch(const std::string& url) {
  const std::string prefix = "http://127.0.0.1:" + std::to_string(files_port());
  if (!url.starts_with(prefix)) {
    ADD_FAILURE() << "not a file-host address: " << url;
    return {};
  }
  httplib::Client client("127.0.0.1", files_port());
  return to_reply(client.Get(url.substr(prefix.size()).c_str()));
}

// When registration fails, the test has already been marked failed and the Session comes back with
// id 0 and empty tokens.
Session TestService::sign_up(const std::string& username, const std::string& password) {
  const Reply reply = post("/v11/register", {{"username", username}, {"password", password}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_TRUE(reply.success()) << reply.body;
  Session session;
  if (!reply.success()) return session;
  const json& data = reply.envelope["data"];
  session.user_id = data["user"]["id"];
  session.access_token = data["access_token"];
  session.refresh_token = data["refresh_token"];
  return session;
}

std::string docx_as_markdown(const std::string& docx_bytes) {
  // pandoc gets the Word bytes on stdin; --wrap=none keeps each paragraph on one line so that
  // tests can search for whole phrases.
  const auto result = run_process({"pandoc", "-f", "docx", "-t", "markdown", "--wrap=none"},
                                  docx_bytes, std::chrono::seconds(60));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

}  // namespace quorv::service::test
