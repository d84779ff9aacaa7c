/*
 * Builds and runs the service's two HTTP listeners, one for the JSON API and one for the file
 * host, and wires up every shared component they need. start() loads the share-platform table,
 * opens the database, binds both ports and deepens their listen queues. It then builds the
 * components in dependency order inside a ServiceParts bundle, which moves into the Service only
 * when every step has succeeded. Routes are installed after that, because they take the
 * ServiceContext, and each listener then runs its accept loop on its own thread. stop() ends
 * conversions first, then shuts both listeners down and joins their threads; the destructor calls
 * it.
 */
#include "server.hpp"

#include <sys/socket.h>
#include <chrono>

#include <csignal>
#include <fstream>
#include <iostream>
#include <quorv/app_config.hpp>
#include <sstream>

#include "body_guard.hpp"
#include "context.hpp"
#include "envelope.hpp"
#include "file_routes.hpp"
#include "rate_limiter.hpp"
#include "read_file.hpp"
#include "request_limits.hpp"
#include "schema.hpp"

#ifndef QUORV_SERVICE_TEMPLATES_DIR
#define QUORV_SERVICE_TEMPLATES_DIR "templates"
#endif
#ifndef QUORV_SERVICE_PRINT_PAGE_DIR
#define QUORV_SERVICE_PRINT_PAGE_DIR "print-page"
#endif

namespace quorv::service {
namespace fs = std::filesystem;

namespace {

// Largest request body either listener accepts: 16 << 20 is 16 × 1,048,576 = 16,777,216 bytes. The
// listener library refuses anything larger.
constexpr std::size_t kMaxRequestBody = 16u << 20;

// The built-in share platforms followed by the configured extra rows.
std::string load_share_platforms(const std::string& extra_file, json& rows) {
  // Returns an empty string on success, else a message. rows is reset first, so a call never keeps
  // rows from an earlier call. Built-in rows come first, and check_share_link keeps the first row
  // whose host matches, so a built-in row wins over an extra row with the same host.
  rows = json::array();
  for (const auto& row : quorv::config::kSharePlatforms) {
    rows.push_back({{"host", row.host}, {"platform", row.platform}, {"name", row.name}});
  }
  // No extra file is configured, so only the built-in rows are used.
  if (extra_file.empty()) return {};
  const auto text = read_all(extra_file);
  if (!text) return "cannot read " + extra_file;
  // Parsing with exceptions off yields a discarded value on bad JSON, which then fails the
  // is_object check instead of throwing.
  const json extra = json::parse(*text, nullptr, false);
  if (!extra.is_object() || !extra.contains("platforms") || !extra["platforms"].is_array()) {
    return extra_file + ": expected {\"platforms\": [...]}";
  }
  // Each extra row is checked before it is appended. A bad row returns at once, with earlier rows
  // already added, but start() stops on any error.
  for (const auto& row : extra["platforms"]) {
    if (!row.is_object() || !row.value("host", json()).is_string() ||
        !row.value("platform", json()).is_string() || !row.value("name", json()).is_string()) {
      return extra_file + ": every row needs string host, platform and name";
    }
    rows.push_back(row);
  }
  return {};
}

// Maps the status the error handler sees to the message shown to the user; any status not listed
// gets the generic message.
std::string status_message(int status) {
  switch (status) {
    case 400:
      return "请求格式错误";
    case 404:
      return "请求的地址不存在";
    case 405:
      return "不支持的请求方法";
    case 413:
      return "请求内容过大";
    default:
      return "请求失败";
  }
}

// How the listeners hold connections: request threads, deadlines and the body limit by path.
GateOptions gate_options(const ServiceOptions& options,
                         std::function<BodyLimit(std::string_view)> body_limit) {
  // head_timeout is taken as whole seconds. body_limit decides per path how large a body may be,
  // and each listener passes its own.
  GateOptions gate;
  gate.request_threads = options.http_threads;
  gate.max_connections = options.max_connections;
  gate.head_timeout = std::chrono::seconds(options.head_timeout);
  gate.body_limit = std::move(body_limit);
  return gate;
}

void common_handlers(httplib::Server& server) {
  // Installed on both listeners. The error handler writes the error envelope only when nothing has
  // filled the body yet; returning Unhandled leaves a route's own error reply as it is.
  server.set_payload_max_length(kMaxRequestBody);
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        reply_error(res, res.status, status_message(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  // An exception escaping a route is logged with its method and path and answered as 500 with a
  // fixed message, so the exception text goes only to stderr.
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res,
                                  std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::cerr << "[service] " << req.method << " " << req.path << " failed: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "[service] " << req.method << " " << req.path << " failed\n";
    }
    reply_error(res, 500, "服务内部错误，请稍后重试");
  });
}

}  // namespace

// Everything the routes share, created when the service starts.
struct ServiceParts {
  // Members are destroyed in reverse order, so db, declared first, outlives everything built on
  // it. context, which holds references to the others, is declared last and goes first.
  std::unique_ptr<Database> db;
  std::unique_ptr<RateLimiter> limiter;
  std::unique_ptr<Tokens> tokens;
  std::unique_ptr<Accounts> accounts;
  std::unique_ptr<FileStore> files;
  std::unique_ptr<ReferenceDocs> docs;
  std::unique_ptr<Templates> templates;
  std::unique_ptr<WordConverter> word;
  std::unique_ptr<ConversionSlots> slots;
  std::unique_ptr<HeadlessBrowser> browser;
  std::unique_ptr<PrintFonts> print_fonts;
  std::unique_ptr<DocumentPrinter> printer;
  std::unique_ptr<ShareExtractor> shares;
  std::unique_ptr<Conversions> conversions;
  std::unique_ptr<Releases> releases;
  std::unique_ptr<ServiceContext> context;
};

// The listeners are built from options_, not from the moved-from parameter; this works because
// options_ is declared before api_ and files_ in the class.
Service::Service(ServiceOptions options, const Clock& clock)
    : options_(std::move(options)),
      clock_(clock),
      api_(gate_options(options_, api_body_limit)),
      files_(gate_options(options_, file_host_body_limit)) {
  // A converter that exits before reading its input must not take the service down.
  std::signal(SIGPIPE, SIG_IGN);
}

// stop() also runs when start() failed or never ran; parts_ is then null and the threads are not
// joinable, and stop() checks for both.
Service::~Service() { stop(); }

// Empty on success. Everything is built inside the try, so an exception from the filesystem, the
// database or a component becomes the returned message; parts_ is set only after every step
// succeeded.
std::string Service::start() {
  try {
    json platforms;
    if (auto e = load_share_platforms(options_.share_platforms_file, platforms); !e.empty()) {
      return e;
    }
    const fs::path data = options_.data_dir;
    // Throws on failure, which the catch turns into the returned error; it does nothing when the
    // folder already exists.
    fs::create_directories(data);
    auto parts = std::make_unique<ServiceParts>();
    parts->db = std::make_unique<Database>((data / "service.db").string());
    create_schema(*parts->db);

    // The listener library listens with a backlog of 5, which drops connections when hundreds
    // arrive at once; the sockets are remembered here and listened on again with a deep queue.
    api_.set_socket_options([this](socket_t sock) {
      httplib::default_socket_options(sock);
      // The callback runs for the socket each listener creates while binding, so both socket
      // fields are filled before the listen calls below.
      api_socket_ = sock;
    });
    files_.set_socket_options([this](socket_t sock) {
      httplib::default_socket_options(sock);
      files_socket_ = sock;
    });
    // Port 0 asks for any free port, which bind_to_any_port returns; a fixed port gives -1 when
    // binding fails. In both cases port_ <= 0 means failure.
    port_ = options_.port == 0
                ? api_.bind_to_any_port(options_.host)
                : (api_.bind_to_port(options_.host, options_.port) ? options_.port : -1);
    if (port_ <= 0) {
      return "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
    }
    files_port_ =
        options_.files_port == 0
            ? files_.bind_to_any_port(options_.host)
            : (files_.bind_to_port(options_.host, options_.files_port) ? options_.files_port : -1);
    if (files_port_ <= 0) {
      return "cannot listen on " + options_.host + ":" + std::to_string(options_.files_port);
    }
    // Calling listen again on a bound socket replaces its backlog with SOMAXCONN, the system's
    // maximum.
    for (int sock : {api_socket_, files_socket_}) {
      if (::listen(sock, SOMAXCONN) != 0) return "cannot deepen the listen queue";
    }
    files_origin_ = options_.public_files_origin.empty()
                        ? "http://127.0.0.1:" + std::to_string(files_port_)
                        : options_.public_files_origin;

    parts->limiter =
        std::make_unique<RateLimiter>(clock_, options_.max_failed_logins,
                                      options_.failed_login_window, options_.sign_ups_per_hour);
    parts->tokens = std::make_unique<Tokens>(
        *parts->db, clock_,
        TokenLifetimes{options_.access_token_ttl, options_.refresh_token_ttl,
                       options_.login_token_ttl, options_.editor_session_ttl,
                       options_.refresh_grace});
    parts->accounts = std::make_unique<Accounts>(*parts->db, clock_, *parts->limiter);
    parts->files = std::make_unique<FileStore>(*parts->db, clock_, data / "files", files_origin_,
                                               options_.file_lifetime);
    // A crash may have left a produced file without its record.
    parts->files->remove_orphans();
    // Expired files are also cleared at start, before any route can serve them.
    parts->files->remove_expired();

    std::string error;
    // Returns empty and fills error on failure; Word output cannot start without it, so start
    // fails.
    std::string base = ReferenceDocs::pandoc_default(options_.pandoc, error);
    if (base.empty()) return "pandoc is needed for Word output: " + error;
    parts->docs = std::make_unique<ReferenceDocs>(std::move(base));
    parts->templates = std::make_unique<Templates>(*parts->db, clock_, *parts->docs, data);
    const fs::path templates_dir = options_.templates_dir.empty()
                                       ? fs::path(QUORV_SERVICE_TEMPLATES_DIR)
                                       : fs::path(options_.templates_dir);
    // templates_dir falls back to the compiled-in default when the option is empty. An error from
    // load_official fails start.
    if (auto e = parts->templates->load_official(templates_dir); !e.empty()) return e;
    // The memory limit is given in MiB and shifted to bytes, for example 512 << 20 = 536,870,912.
    parts->word = std::make_unique<WordConverter>(
        options_.pandoc,
        ConverterLimits{std::chrono::seconds(options_.converter_timeout),
                        static_cast<std::size_t>(options_.converter_memory_mb) << 20},
        data / "work");
    // The last field is half the request threads, at least 1: 8 threads give 4, and 1 thread gives
    // 0, which max raises to 1.
    parts->slots = std::make_unique<ConversionSlots>(
        SlotPolicy{options_.conversion_workers, 0, options_.conversions_per_user,
                   std::max(1, options_.http_threads / 2)});
    BrowserSettings browser;
    browser.executable = options_.chromium;
    browser.work_dir = data / "browser";
    browser.max_jobs = options_.browser_jobs;
    browser.max_share_jobs = options_.share_jobs;
    parts->browser = std::make_unique<HeadlessBrowser>(std::move(browser));
    const fs::path print_page = options_.print_page_dir.empty()
                                    ? fs::path(QUORV_SERVICE_PRINT_PAGE_DIR)
                                    : fs::path(options_.print_page_dir);
    PrintFontSettings fonts;
    fonts.lean = options_.lean_print_fonts;
    fonts.cache_dir = data / "cache" / "print-fonts";
    parts->print_fonts = std::make_unique<PrintFonts>(std::move(fonts));
    parts->printer = std::make_unique<DocumentPrinter>(
        *parts->browser, print_page, std::chrono::seconds(options_.browser_job_timeout),
        parts->print_fonts.get());
    // When enabled, warm_up runs here, before either listener accepts requests.
    if (options_.print_warm_up) parts->printer->warm_up();
    ShareSettings share;
    share.timeout = std::chrono::seconds(options_.share_timeout);
    share.policy.allow_private = options_.share_allow_private;
    // Every --share-resolve value must be HOST=ADDRESS; one malformed value fails start.
    const auto pins = parse_pins(options_.share_resolve);
    if (!pins) return "--share-resolve expects HOST=ADDRESS";
    share.policy.pinned = *pins;
    share.script = print_page / "share-extract.js";
    // platforms is copied into the extractor here and moved into the context below, so both hold
    // the same table.
    parts->shares = std::make_unique<ShareExtractor>(*parts->browser, platforms, std::move(share));
    parts->conversions = std::make_unique<Conversions>(
        *parts->db, clock_, *parts->files, *parts->templates, *parts->word, *parts->printer,
        *parts->slots, options_.daily_allowance);
    parts->releases = std::make_unique<Releases>(options_.releases_dir, files_origin_);

    // The context holds references to objects owned by parts. Moving the unique_ptr into parts_
    // moves the pointer, not the objects, so those references stay valid.
    parts->context = std::make_unique<ServiceContext>(
        ServiceContext{options_, clock_, *parts->db, *parts->tokens, *parts->accounts,
                       *parts->files, *parts->templates, *parts->conversions, *parts->releases,
                       std::move(platforms), *parts->shares});
    parts_ = std::move(parts);
  } catch (const std::exception& e) {
    return e.what();
  }

  // Routes are installed outside the try because they need parts_->context, which exists only once
  // the block has succeeded.
  install_api_routes();
  install_file_routes();
  const int threads = options_.http_threads;
  // Each listener gets its own pool of http_threads workers.
  api_.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  files_.new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<size_t>(threads));
  };
  // listen_after_bind blocks in the accept loop until shutdown, so each listener gets a thread of
  // its own.
  api_thread_ = std::thread([this] { api_.listen_after_bind(); });
  files_thread_ = std::thread([this] { files_.listen_after_bind(); });
  // stop() only reaches a listener whose loop runs; wait for both before answering.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every millisecond for up to 10 seconds. On timeout start reports failure, and stop()
  // (also run by the destructor) still shuts down and joins.
  while (!api_.is_running() || !files_.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) return "the listeners did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

void Service::stop() {
  // Conversions waiting or running end first, so that the request threads can finish.
  if (parts_) parts_->conversions->stop();
  // shutdown ends each accept loop, after which the joins return.
  api_.shutdown();
  files_.shutdown();
  if (api_thread_.joinable()) api_thread_.join();
  if (files_thread_.joinable()) files_thread_.join();
}

void Service::install_api_routes() {
  common_handlers(api_);
  // The context is created in start(), so routes are installed only after it succeeded.
  ServiceContext& ctx = *parts_->context;
  register_auth_routes(api_, ctx);
  register_account_routes(api_, ctx);
  register_template_routes(api_, ctx);
  register_conversion_routes(api_, ctx);
  register_misc_routes(api_, ctx);
  // The pre-routing handler runs before route matching, so the guard sees every request first. Its
  // read-ahead size is the default of a fresh GateOptions, not a value from options_.
  api_.set_pre_routing_handler(large_body_guard(ctx, GateOptions{}.read_ahead_body_bytes));
  api_.set_body_sender(body_sender(ctx));
}

void Service::install_file_routes() {
  common_handlers(files_);
  // The file host gets only the file store and the releases, not the whole context.
  register_file_routes(files_, *parts_->files, *parts_->releases);
}

}  // namespace quorv::service
