#include "markdown_cleanup.hpp"

#include <vector>

namespace quorv::service {
namespace {

struct Range {
  std::size_t begin;
  std::size_t end;
  bool code;
};

// The length of a fence opening the line ("```" or "~~~", up to three spaces in), else 0.
std::size_t fence_length(std::string_view line, char& fence_char) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return 0;
  const char c = line[i];
  std::size_t n = 0;
  while (i + n < line.size() && line[i + n] == c) ++n;
  if (n < 3) return 0;
  fence_char = c;
  return n;
}

// Splits the text into fenced code blocks and the prose between them.
std::vector<Range> split_fences(std::string_view text) {
  std::vector<Range> ranges;
  std::size_t prose_begin = 0;
  std::size_t pos = 0;
  bool in_fence = false;
  char open_char = 0;
  std::size_t open_len = 0;
  std::size_t fence_begin = 0;
  while (pos < text.size()) {
    const auto eol = text.find('\n', pos);
    const std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
    const auto line = text.substr(pos, next - pos);
    char c = 0;
    const std::size_t n = fence_length(line, c);
    if (!in_fence && n > 0) {
      if (pos > prose_begin) ranges.push_back({prose_begin, pos, false});
      in_fence = true;
      open_char = c;
      open_len = n;
      fence_begin = pos;
    } else if (in_fence && n >= open_len && c == open_char) {
      ranges.push_back({fence_begin, next, true});
      in_fence = false;
      prose_begin = next;
    }
    pos = next;
  }
  if (in_fence) {
    ranges.push_back({fence_begin, text.size(), true});
  } else if (prose_begin < text.size()) {
    ranges.push_back({prose_begin, text.size(), false});
  }
  return ranges;
}

bool escaped(std::string_view text, std::size_t backslash_at) {
  std::size_t count = 0;
  while (backslash_at > count && text[backslash_at - count - 1] == '\\') ++count;
  return count % 2 == 1;
}

// Finds the closing "\)" or "\]" from `from`, not across a blank line.
std::size_t find_closer(std::string_view text, std::size_t from, char closer) {
  for (std::size_t i = from; i + 1 < text.size(); ++i) {
    if (text[i] == '\n') {
      std::size_t j = i + 1;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r')) ++j;
      if (j < text.size() && text[j] == '\n') return std::string_view::npos;
    }
    if (text[i] == '\\' && text[i + 1] == closer && !escaped(text, i)) return i;
  }
  return std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

void convert_prose(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '`') {
      // An inline code span: copy it untouched up to the matching run of backticks.
      std::size_t run = 0;
      while (i + run < text.size() && text[i + run] == '`') ++run;
      const std::string ticks(run, '`');
      std::size_t close = text.find(ticks, i + run);
      while (close != std::string_view::npos && close + run < text.size() &&
             text[close + run] == '`') {
        close = text.find(ticks, close + run + 1);
      }
      const std::size_t end = close == std::string_view::npos ? i + run : close + run;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '(' || text[i + 1] == '[') &&
        !escaped(text, i)) {
      const bool display = text[i + 1] == '[';
      const std::size_t close = find_closer(text, i + 2, display ? ']' : ')');
      if (close != std::string_view::npos) {
        const auto body = trim(text.substr(i + 2, close - i - 2));
        if (!body.empty()) {
          out += display ? "$$" : "$";
          out.append(body);
          out += display ? "$$" : "$";
          i = close + 2;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }
}

}  // namespace

std::string clean_markdown(std::string_view markdown) {
  std::string text;
  text.reserve(markdown.size());
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    if (markdown[i] == '\r') {
      text.push_back('\n');
      if (i + 1 < markdown.size() && markdown[i + 1] == '\n') ++i;
    } else {
      text.push_back(markdown[i]);
    }
  }
  std::string out;
  out.reserve(text.size());
  for (const Range& r : split_fences(text)) {
    const auto part = std::string_view(text).substr(r.begin, r.end - r.begin);
    if (r.code) {
      out.append(part);
    } else {
      convert_prose(part, out);
    }
  }
  return out;
}

}  // namespace quorv::service
