#pragma once
// The answer to a Range header for a file of known size. One range is honoured, clamped to the
// file; a range that starts past the end cannot be satisfied; several ranges, other units and
// anything malformed (a range that ends before it starts, too) get the whole file.
#include <cstdint>
#include <string_view>

namespace quorv::service {

struct ByteRangeAnswer {
  enum class Kind { whole, part, unsatisfiable } kind = Kind::whole;
  std::uint64_t first = 0;  // of the part, inclusive
  std::uint64_t last = 0;   // of the part, inclusive
  std::uint64_t length() const { return last - first + 1; }
};

ByteRangeAnswer answer_range(std::string_view range_header, std::uint64_t size);

}  // namespace quorv::service
