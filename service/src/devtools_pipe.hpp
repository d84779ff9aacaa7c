#pragma once
// A headless Chromium driven over its DevTools protocol with the pipe transport: the browser reads
// commands from its descriptor 3 and writes answers and events to its descriptor 4, each message a
// JSON text ended by a NUL byte. One reader thread starts the browser (so the browser, which is
// told to die with the thread that started it, lives exactly as long as the connection) and hands
// every answer to its caller and every event to the handler of its session.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorv::service {

struct BrowserLaunch {
  std::string executable;
  std::vector<std::string> args;   // besides the pipe switch
  std::filesystem::path log_file;  // the browser's standard error; empty: discarded
  // Starts the browser in a network namespace of its own with no way out (where the system
  // permits one): every request its pages make is answered through the DevTools pipe anyway.
  bool own_network = true;
  std::chrono::milliseconds start_timeout{30'000};
};

// The answer to one command: `result` when ok, else why not ("timeout", "browser gone", or the
// protocol's error message).
struct DevToolsReply {
  bool ok = false;
  nlohmann::json result;
  std::string error;
};

class DevToolsConnection {
 public:
  // Runs on the reader thread; must return quickly and may `post` but not `call`.
  using EventHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;

  // Starts the browser and waits until it answers; null with `error` set when it does not.
  static std::shared_ptr<DevToolsConnection> launch(const BrowserLaunch& launch,
                                                    std::string& error);

  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // Sends a command (to a page when `session` is given) and waits for its answer.
  DevToolsReply call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                     const std::string& session = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends a command whose answer nobody waits for.
  void post(const std::string& method, nlohmann::json params, const std::string& session = {});

  // Events of one page session; replaced by a later registration for the same session.
  void on_events(const std::string& session, EventHandler handler);
  void forget_session(const std::string& session);

  bool alive() const { return alive_.load(); }
  pid_t pid() const { return pid_; }
  // Kills the browser and every process it started; pending calls fail at once.
  void kill();

 private:
  struct Pending {
    bool done = false;
    nlohmann::json message;
  };

  DevToolsConnection() = default;
  void run(const BrowserLaunch& launch);
  bool spawn(const BrowserLaunch& launch, std::string& error);
  void read_loop();
  void dispatch(std::string_view text);
  bool write_message(const std::string& text);
  void fail_all();
  void fail_session(const std::string& session);
  void reap();

  std::thread reader_;
  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::atomic<bool> alive_{false};
  std::mutex process_mutex_;  // the browser's id is signalled only until it has been reaped
  bool reaped_ = false;

  // Start-up hand-over between the reader thread and `launch`.
  std::mutex start_mutex_;
  std::condition_variable started_cv_;
  bool start_done_ = false;
  std::string start_error_;

  std::mutex write_mutex_;
  std::mutex pending_mutex_;
  std::condition_variable pending_cv_;
  int next_id_ = 0;
  std::map<int, std::shared_ptr<Pending>> pending_;
  std::map<int, std::string> pending_session_;

  std::mutex handlers_mutex_;
  std::map<std::string, std::shared_ptr<EventHandler>> handlers_;
};

}  // namespace quorv::service
