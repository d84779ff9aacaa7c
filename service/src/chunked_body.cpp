/*
 * Decodes a chunked body incrementally, across any number of `feed` calls. `feed` copies chunk
 * data straight into the body and collects every other line in `line_` until its LF arrives, even
 * when that takes several calls. `end_line` then moves the step from size line to data, then to
 * the line ending the data, and back to a size line. A zero size switches to trailer lines until a
 * blank one marks the body done. Any state other than `more` stops further feeding.
 */
#include "chunked_body.hpp"

#include <algorithm>
#include <charconv>

namespace quorv::service {
namespace {

// A chunk-size line or a trailer field longer than this is not a client's honest work.
constexpr std::size_t kMaxLine = 4096;
// All trailer lines together may hold 16 KiB (16 << 10 = 16384 bytes), counted without their LFs.
constexpr std::size_t kMaxTrailers = 16u << 10;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

bool ChunkedBody::end_line(std::string_view line) {
  switch (step_) {
    case Step::size_line: {
      // Chunk extensions after ';' are dropped: "1a;x=y" reads as 0x1a = 26 bytes.
      const std::string_view digits = trim(line.substr(0, line.find(';')));
      std::size_t size = 0;
      const auto [ptr, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
      if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return false;
      if (size == 0) {
        step_ = Step::trailer;
      } else if (size > limit_ - body_.size()) {
        state_ = State::too_large;
      } else {
        left_ = size;
        step_ = Step::data;
      }
      return true;
    }
    case Step::data_end:
      if (!trim(line).empty()) return false;
      step_ = Step::size_line;
      return true;
    case Step::trailer:
      trailer_bytes_ += line.size();
      if (trailer_bytes_ > kMaxTrailers) return false;
      if (trim(line).empty()) state_ = State::done;
      return true;
    // `feed` consumes data bytes itself, so a line never ends in this step.
    case Step::data:
      break;
  }
  return false;
}

std::size_t ChunkedBody::feed(std::string_view input) {
  std::size_t used = 0;
  while (used < input.size() && state_ == State::more) {
    if (step_ == Step::data) {
      const std::size_t n = std::min(left_, input.size() - used);
      body_.append(input.substr(used, n));
      used += n;
      left_ -= n;
      if (left_ == 0) step_ = Step::data_end;
      continue;
    }
    const std::string_view rest = input.substr(used);
    const auto eol = rest.find('\n');
    const std::size_t take = eol == std::string_view::npos ? rest.size() : eol + 1;
    // The cap counts the LF and the parts of the line taken in earlier calls.
    if (line_.size() + take > kMaxLine) {
      state_ = State::malformed;
      break;
    }
    line_.append(rest.substr(0, take));
    used += take;
    // An unfinished line stays in `line_` until the next call.
    if (eol == std::string_view::npos) break;
    line_.pop_back();  // the LF
    if (!end_line(line_)) state_ = State::malformed;
    line_.clear();
  }
  return used;
}

}  // namespace quorv::service
