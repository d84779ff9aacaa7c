#pragma once
// Reads the pixels of a PNG (8-bit RGB or RGBA, not interlaced, as the browser writes them), so
// tests can look at what a produced picture shows.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorv::service::test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row by row
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::optional<Picture> decode_png(std::string_view png);

// The lowest row holding a pixel of `colour` (within `tolerance` per channel), or -1.
int last_row_with(const Picture& picture, Rgb colour, int tolerance = 6);

}  // namespace quorv::service::test
