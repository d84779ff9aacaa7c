/*
 * Prepares Markdown for the Word converter. It walks the text line by line, finds fenced code
 * blocks, and replaces each mermaid block that draws with an embedded PNG carrying a pHYs density
 * chunk. Other blocks are copied back unchanged. An undrawn diagram gets a caption before it, and
 * adjacent code blocks get a gap paragraph between them.
 */
#include "word_markdown.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "crypto.hpp"

namespace quorv::service {
namespace {

// Holds the marker character, its run length and the info string. A closing line needs the same
// marker, repeated at least as many times.
struct Fence {
  char marker = 0;
  std::size_t length = 0;
  std::string info;
};

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// A fence opening line of CommonMark: at most three spaces, then three or more backticks or
// tildes (a backtick fence's info string has no backtick).
std::optional<Fence> opening_fence(std::string_view line) {
  line = without_line_end(line);
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  if (indent > 3 || indent >= line.size()) return std::nullopt;
  const char marker = line[indent];
  if (marker != '`' && marker != '~') return std::nullopt;
  std::size_t end = indent;
  while (end < line.size() && line[end] == marker) ++end;
  if (end - indent < 3) return std::nullopt;
  std::string_view info = line.substr(end);
  if (marker == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  while (!info.empty() && (info.front() == ' ' || info.front() == '\t')) info.remove_prefix(1);
  return Fence{marker, end - indent, std::string(info)};
}

bool closes(std::string_view line, const Fence& fence) {
  line = without_line_end(line);
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  if (indent > 3) return false;
  std::size_t end = indent;
  while (end < line.size() && line[end] == fence.marker) ++end;
  if (end - indent < fence.length) return false;
  // Only spaces or tabs may follow the marker run, so a line with text after it does not close the
  // block.
  return line.substr(end).find_first_not_of(" \t") == std::string_view::npos;
}

bool is_mermaid(const Fence& fence) {
  std::string word;
  for (char c : fence.info) {
    // The first word of the info string, lower-cased, decides. "Mermaid" and "mermaid-js" both
    // give "mermaid", while "mermaidjs" does not.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') break;
    word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return word == "mermaid";
}

// Computes the CRC-32 that PNG chunks carry, taken over the chunk type and data.
std::uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

std::string with_png_density(std::string png, int dots_per_inch) {
  constexpr std::size_t kSignature = 8;
  // The 8 signature bytes plus IHDR's length, type, 13 data bytes and CRC give 33, where the next
  // chunk starts.
  constexpr std::size_t kHeaderChunkEnd = kSignature + 4 + 4 + 13 + 4;
  if (png.size() < kHeaderChunkEnd || png.compare(12, 4, "IHDR") != 0) return png;
  // A density already stated is kept.
  for (std::size_t at = kSignature; at + 8 <= png.size();) {
    const auto length =
        (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
    const std::string_view type(png.data() + at + 4, 4);
    if (type == "pHYs") return png;
    if (type == "IDAT" || type == "IEND") break;
    at += 12 + static_cast<std::size_t>(length);
  }
  // For 192 dpi this is 192 / 0.0254 = 7559.06, rounded to 7559 per metre on both axes.
  const auto per_metre = static_cast<std::uint32_t>(std::lround(dots_per_inch / 0.0254));
  std::string body = "pHYs";
  put_u32(body, per_metre);
  put_u32(body, per_metre);
  body.push_back(1);  // the unit is the metre
  std::string chunk;
  put_u32(chunk, 9);
  chunk += body;
  put_u32(chunk, crc32(body));
  // The 21-byte chunk (length 9, type, nine data bytes, CRC) goes straight after IHDR.
  png.insert(kHeaderChunkEnd, chunk);
  return png;
}

std::string prepare_word_markdown(std::string_view markdown, const DrawDiagram& draw) {
  std::string out;
  out.reserve(markdown.size());
  int drawn = 0;
  // A code block was the last thing written, with nothing but blank lines since.
  bool after_code = false;
  while (!markdown.empty()) {
    const auto line_end = markdown.find('\n');
    const std::string_view line =
        markdown.substr(0, line_end == std::string_view::npos ? markdown.size() : line_end + 1);
    markdown.remove_prefix(line.size());
    const auto fence = opening_fence(line);
    if (!fence) {
      // Blank lines leave after_code set, so two blocks separated only by blank lines still count
      // as adjacent.
      if (without_line_end(line).find_first_not_of(" \t") != std::string_view::npos) {
        after_code = false;
      }
      out += line;
      continue;
    }
    // The whole block: its source lines and, when present, its closing line.
    std::string source;
    std::string_view closing;
    // An unclosed block runs to the end of the input and is copied back without a closing line.
    while (!markdown.empty()) {
      const auto end = markdown.find('\n');
      const std::string_view inner =
          markdown.substr(0, end == std::string_view::npos ? markdown.size() : end + 1);
      markdown.remove_prefix(inner.size());
      if (closes(inner, *fence)) {
        closing = inner;
        break;
      }
      source += inner;
    }
    const bool mermaid = is_mermaid(*fence);
    std::optional<std::string> picture;
    // The limit counts attempts, so a diagram that fails to draw still uses up one slot.
    if (mermaid && drawn < kMaxDiagramsPerDocument) {
      ++drawn;
      picture = draw(source);
    }
    if (picture) {
      // The picture becomes a data URI, which the converter's image filter keeps embedded.
      out += "\n![Mermaid 图表](data:image/png;base64," +
             base64_encode(with_png_density(std::move(*picture), 192)) + ")\n\n";
      after_code = false;
      continue;
    }
    if (mermaid) {
      out += std::string("\n*") + kDiagramNotDrawnCaption + "*\n\n";
    } else if (after_code) {
      out += std::string("\n") + kCodeBlockGap + "\n\n";
    }
    out += line;
    out += source;
    out += closing;
    // A block at the end of the input may lack a final newline, so one is added.
    if (!out.empty() && out.back() != '\n') out += '\n';
    after_code = true;
  }
  return out;
}

}  // namespace quorv::service
