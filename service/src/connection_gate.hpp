#pragma once
// The listeners' connection handling. A connection is given a request thread only once its
// request head (and a small body) has arrived, so clients that send slowly, or open connections
// and send nothing, never hold a thread: one gate thread watches them all, with a total deadline
// for each request head and a cap on open connections (the oldest waiting one makes room for a
// new one). Bodies over their path's limit are refused from the head alone; the others (chunked
// and "Expect: 100-continue" ones too) are read at the gate, each sender reading only a share of
// the connections, and must keep a minimum rate from the request's first byte, as answers must.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "request_limits.hpp"

namespace quorv::service {

// What the gate knows of a request that brings a body, before reading it.
struct BodyHead {
  std::string_view path;
  std::string_view client;  // the peer's address
  std::string_view authorization;
  std::string_view editor_token;  // X-Editor-Token
  std::size_t length = 0;         // announced, or the path's limit for a chunked body
  bool chunked = false;
};

// Whose a body is: the key its connections are counted under, or the refusal (401) of a body
// that only a signed-in sender may send and whose head carries no valid credential.
struct BodySender {
  std::string key;
  std::string refusal;
};

struct GateOptions {
  int request_threads = 32;
  int max_connections = 400;
  // From a connection's first byte to the end of its request head (and a read-ahead body).
  std::chrono::milliseconds head_timeout{10'000};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{5'000};
  std::size_t max_head_bytes = 16u << 10;
  // Bodies up to this size are read whoever sends them; larger ones (and chunked ones) only once
  // `body_sender` has accepted their head.
  std::size_t read_ahead_body_bytes = 64u << 10;
  // Every body arrives completely at the gate before a request thread is used. From a request's
  // first byte, once `transfer_grace` has passed, its body and its answer must have moved at least
  // this many bytes per second.
  std::size_t min_transfer_rate = 16u << 10;
  std::chrono::milliseconds transfer_grace{10'000};
  std::function<BodyLimit(std::string_view path)> body_limit;
  std::function<BodySender(const BodyHead&)> body_sender;
  // Bodies being read at the gate hold at most this much memory together; beyond it new ones are
  // refused (503) until some have been answered.
  std::size_t max_buffered_body_bytes = 512u << 20;
  // Connections one sender may have reading bodies at once (0: an eighth of `max_connections`).
  int bodies_per_sender = 0;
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

  // Decides whose the larger bodies are (see `GateOptions::body_sender`); set before listening.
  void set_body_sender(std::function<BodySender(const BodyHead&)> sender);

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
