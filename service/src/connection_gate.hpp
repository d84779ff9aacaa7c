#pragma once
// The listeners' connection handling. A connection is given a request thread only once its
// request head (and a small body) has arrived, so clients that send slowly, or open connections
// and send nothing, never hold a thread: one gate thread watches them all, with a total deadline
// for each request head and a cap on open connections (the oldest waiting one makes room for a
// new one). Bodies over their path's limit are refused from the head alone. Larger bodies and
// all answers must keep a minimum rate once a grace period has passed.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "request_limits.hpp"

namespace quorv::service {

struct GateOptions {
  int request_threads = 32;
  int max_connections = 400;
  // From a connection's first byte to the end of its request head (and a read-ahead body).
  std::chrono::milliseconds head_timeout{10'000};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{5'000};
  std::size_t max_head_bytes = 16u << 10;
  // Bodies up to this size arrive completely before a request thread is used.
  std::size_t read_ahead_body_bytes = 64u << 10;
  // After `transfer_grace`, larger bodies and every answer must move at least this many bytes
  // per second.
  std::size_t min_transfer_rate = 16u << 10;
  std::chrono::milliseconds transfer_grace{10'000};
  std::function<BodyLimit(std::string_view path)> body_limit;
};

class GatedServer final : public httplib::Server {
 public:
  explicit GatedServer(GateOptions options);
  ~GatedServer() override;
  GatedServer(const GatedServer&) = delete;
  GatedServer& operator=(const GatedServer&) = delete;

  // Stops listening, closes every connection and waits for the request threads to finish what
  // they are doing.
  void shutdown();

  struct Gate;

 private:
  // Called by the listener for every accepted connection: hands it to the gate.
  bool process_and_close_socket(socket_t sock) override;

  std::unique_ptr<Gate> gate_;
};

// While a request is being handled on this thread: asks whether its client has closed the
// connection, so that work nobody waits for any more can stop. Elsewhere it always says no.
std::function<bool()> client_gone_check();

}  // namespace quorv::service
