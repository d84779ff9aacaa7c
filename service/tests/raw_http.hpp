#pragma once
// A bare loopback TCP connection for tests that must control exactly what a client sends and
// when: partial heads, bodies that never come, other source addresses.
#include <chrono>
#include <string>

namespace quorv::service::test {

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`, from `source` (another loopback address) when given.
  explicit RawConnection(int port, const std::string& source = {});
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False once the server has closed the connection.
  bool send(const std::string& bytes);
  // Everything the server sends until it closes the connection or `wait` has passed.
  std::string receive(std::chrono::milliseconds wait);
  // Reads until `marker` has arrived (or the connection closes, or the wait ends).
  std::string receive_until(const std::string& marker, std::chrono::milliseconds wait);
  // The status code of an answer in `received`, or 0.
  static int status_of(const std::string& received);
  // Whether the server has closed the connection within `wait`.
  bool closed_by_server(std::chrono::milliseconds wait);

 private:
  int fd_ = -1;
};

}  // namespace quorv::service::test
