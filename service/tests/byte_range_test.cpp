/*
 * Checks answer_range against a 9808-byte file. A single satisfiable range is clamped to the file,
 * for example "bytes=-100" becomes 9708 to 9807. A range starting at or past the end, or a suffix
 * of zero bytes, is unsatisfiable. Anything malformed, with several ranges, or not in the bytes
 * unit gets the whole file.
 */
#include "byte_range.hpp"

#include <gtest/gtest.h>

namespace quorv::service {
namespace {

TEST(AnswerRange, OneRangeClampedToTheFileOthersWhole) {
  using Kind = ByteRangeAnswer::Kind;
  struct Case {
    const char* header;
    Kind kind;
    std::uint64_t first;
    std::uint64_t last;
  };
  constexpr std::uint64_t kSize = 9808;
  // 18446744073709551616 is one more than the largest 64-bit value: as an end it is clamped, as a
  // start it is unsatisfiable.
  const Case cases[] = {
      {"", Kind::whole, 0, 0},
      {"bytes=0-99", Kind::part, 0, 99},
      {"bytes=100-", Kind::part, 100, 9807},
      {"bytes=9807-", Kind::part, 9807, 9807},
      {"bytes=9000-99999", Kind::part, 9000, 9807},  // the end is clamped
      {"bytes=0-18446744073709551616", Kind::part, 0, 9807},
      {"bytes=-100", Kind::part, 9708, 9807},
      {"bytes=-99999", Kind::part, 0, 9807},
      {"bytes = 5-9", Kind::whole, 0, 0},  // not the bytes unit as written
      {"bytes=99999-", Kind::unsatisfiable, 0, 0},
      {"bytes=9808-9900", Kind::unsatisfiable, 0, 0},
      {"bytes=18446744073709551616-", Kind::unsatisfiable, 0, 0},
      {"bytes=-0", Kind::unsatisfiable, 0, 0},
      {"bytes=5-2", Kind::whole, 0, 0},      // malformed: ignored
      {"bytes=0-1,3-4", Kind::whole, 0, 0},  // several ranges: the whole file
      {"bytes=0-0,0-0,0-0", Kind::whole, 0, 0},
      {"items=0-5", Kind::whole, 0, 0},
      {"bytes=a-b", Kind::whole, 0, 0},
      {"bytes=-", Kind::whole, 0, 0},
  };
  for (const auto& c : cases) {
    const auto answer = answer_range(c.header, kSize);
    EXPECT_EQ(answer.kind, c.kind) << c.header;
    if (c.kind != Kind::part) continue;
    EXPECT_EQ(answer.first, c.first) << c.header;
    EXPECT_EQ(answer.last, c.last) << c.header;
  }
  // An empty file has no byte 0, so even "bytes=0-" is unsatisfiable.
  EXPECT_EQ(answer_range("bytes=0-", 0).kind, Kind::unsatisfiable);
  EXPECT_EQ(answer_range("bytes=-5", 0).kind, Kind::unsatisfiable);
}

}  // namespace
}  // namespace quorv::service
