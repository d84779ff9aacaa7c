#pragma once
// A chunked request body decoded as it arrives, so that its size is known (and bounded) before
// the request is handed on, and the request can be passed on with a plain length.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorv::service {

class ChunkedBody {
 public:
  enum class State { more, done, too_large, malformed };

  // `limit`: the most body bytes taken.
  explicit ChunkedBody(std::size_t limit) : limit_(limit) {}

  // Takes bytes that arrived; answers how many it used (all of them until the body ends; what
  // follows the end belongs to the next request).
  std::size_t feed(std::string_view input);
  State state() const { return state_; }
  std::size_t size() const { return body_.size(); }
  std::string take_body() { return std::move(body_); }

 private:
  enum class Step { size_line, data, data_end, trailer };
  bool end_line(std::string_view line);

  std::size_t limit_;
  State state_ = State::more;
  Step step_ = Step::size_line;
  std::string line_;
  std::size_t left_ = 0;
  std::size_t trailer_bytes_ = 0;
  std::string body_;
};

}  // namespace quorv::service
