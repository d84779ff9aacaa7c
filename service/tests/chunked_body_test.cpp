/*
 * Tests the chunked transfer decoder. One wire message must decode the same whether it is fed
 * whole, one byte at a time or three bytes at a time, and the bytes after the final chunk must
 * stay unconsumed. Oversized or malformed input must end in the matching state.
 */
#include "chunked_body.hpp"

#include <gtest/gtest.h>

namespace quorv::service {
namespace {

using State = ChunkedBody::State;

TEST(ChunkedBody, DecodesWhateverWayTheBytesArrive) {
  const std::string wire = "5;ext=1\r\nhello\r\n7\r\n, world\r\n0\r\nX-Trailer: 1\r\n\r\nNEXT";
  // Piece sizes 1 and 3 split the size line, the CRLFs and the trailer across feeds, so the
  // decoder must keep its partial state between calls.
  for (std::size_t piece : {wire.size(), std::size_t{1}, std::size_t{3}}) {
    ChunkedBody body(100);
    std::size_t used = 0;
    for (std::size_t at = 0; at < wire.size() && body.state() == State::more; at += piece) {
      const std::size_t n = std::min(piece, wire.size() - at);
      const std::size_t took = body.feed(std::string_view(wire).substr(at, n));
      used += took;
      // feed took fewer bytes than it was offered, so the body ended inside this piece and the
      // rest ("NEXT") belongs to whatever follows on the connection.
      if (took < n) break;
    }
    EXPECT_EQ(body.state(), State::done) << piece;
    EXPECT_EQ(wire.substr(used), "NEXT") << piece;
    EXPECT_EQ(body.take_body(), "hello, world") << piece;
  }
}

TEST(ChunkedBody, RefusesTooMuchAndNonsense) {
  const struct {
    std::string wire;
    State state;
  } cases[] = {
      {"a\r\n0123456789\r\n1\r\nx\r\n0\r\n\r\n", State::too_large},  // 11 bytes over 10
      {"ffffffffffffffffff\r\n", State::malformed},                  // does not fit
      {"zz\r\n", State::malformed},
      {"\r\n", State::malformed},
      {"3\r\nabcX\r\n", State::malformed},  // data longer than announced
      {std::string(5000, '1'), State::malformed},
      {"a\r\n0123456789\r\n0\r\n\r\n", State::done},  // exactly the limit
      {"3\r\nabc", State::more},
  };
  for (const auto& c : cases) {
    // With a limit of 10, the first case's 10 + 1 bytes is too_large, while the single 10-byte
    // chunk is done.
    ChunkedBody body(10);
    body.feed(c.wire);
    EXPECT_EQ(body.state(), c.state) << c.wire.substr(0, 30);
  }
}

}  // namespace
}  // namespace quorv::service
