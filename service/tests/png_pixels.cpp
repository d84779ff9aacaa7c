/*
 * Decodes a PNG into rows of RGB pixels for tests. decode_png walks the chunks with be32, takes
 * size and format from IHDR, joins every IDAT, inflates them with zlib and undoes each row's
 * filter, with paeth as one predictor. last_row_with then searches a decoded picture from the
 * bottom up. When the image has alpha, it is read past and dropped.
 */
#include "png_pixels.hpp"

#include <zlib.h>

#include <cstdlib>
#include <string>

namespace quorv::service::test {
namespace {

// Reads the four bytes starting at at as one big-endian number, the byte order PNG uses for
// lengths and sizes.
std::uint32_t be32(std::string_view s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Picks whichever of left a, above b or upper-left c is nearest a + b - c, with ties going to a,
// then b.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

std::optional<Picture> decode_png(std::string_view png) {
  // 33 bytes are the 8-byte signature plus a whole IHDR chunk: 12 framing bytes and 13 data bytes.
  if (png.size() < 33 || png.substr(1, 3) != "PNG") return std::nullopt;
  Picture picture;
  int channels = 0;
  std::string compressed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    const std::string_view type = png.substr(at + 4, 4);
    // Each chunk is length, type, data and a 4-byte check value, hence 12 + length.
    if (at + 12 + length > png.size()) return std::nullopt;
    const std::string_view data = png.substr(at + 8, length);
    if (type == "IHDR") {
      picture.width = static_cast<int>(be32(data, 0));
      picture.height = static_cast<int>(be32(data, 4));
      const int depth = static_cast<unsigned char>(data[8]);
      const int colour = static_cast<unsigned char>(data[9]);
      const int interlace = static_cast<unsigned char>(data[12]);
      if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) return std::nullopt;
      channels = colour == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      compressed.append(data);
    }
    at += 12 + length;
  }
  if (channels == 0 || picture.width <= 0 || picture.height <= 0) return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(picture.width) * channels;
  // Each inflated row is one filter-type byte followed by stride bytes, and the inflated size must
  // match this exactly.
  std::vector<unsigned char> raw((stride + 1) * static_cast<std::size_t>(picture.height));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size()) {
    return std::nullopt;
  }
  std::vector<unsigned char> previous(stride, 0);
  std::vector<unsigned char> row(stride);
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const unsigned char* line = raw.data() + static_cast<std::size_t>(y) * (stride + 1);
    const int filter = line[0];
    for (std::size_t i = 0; i < stride; ++i) {
      // a and c read one whole pixel back in this row and in the previous row; for the first pixel
      // they are 0, and on the first row every b is 0 too.
      const int a = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
      const int b = previous[i];
      const int c = i >= static_cast<std::size_t>(channels) ? previous[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = paeth(a, b, c);
          break;
        default:
          break;
      }
      // The sum wraps modulo 256 as an unsigned char, as PNG filtering requires.
      row[i] = static_cast<unsigned char>(line[1 + i] + predicted);
    }
    for (int x = 0; x < picture.width; ++x) {
      const unsigned char* p = row.data() + static_cast<std::size_t>(x) * channels;
      picture.pixels.push_back({p[0], p[1], p[2]});
    }
    // The rebuilt row becomes the previous row; the old buffer is overwritten byte by byte before
    // any of it is read.
    previous.swap(row);
  }
  return picture;
}

int last_row_with(const Picture& picture, Rgb colour, int tolerance) {
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb& p = picture.at(x, y);
      // Tolerance applies per channel: with 6, colour (0,0,0) matches (5,6,0) but not (7,0,0).
      if (std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
          std::abs(p.b - colour.b) <= tolerance) {
        return y;
      }
    }
  }
  return -1;
}

}  // namespace quorv::service::test
