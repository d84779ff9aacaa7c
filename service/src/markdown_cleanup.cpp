#include "markdown_cleanup.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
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

// The columns of blank space a line starts with (a tab to the next multiple of four).
std::size_t indentation(std::string_view line) {
  std::size_t columns = 0;
  for (char c : line) {
    if (c == ' ') {
      ++columns;
    } else if (c == '\t') {
      columns += 4 - columns % 4;
    } else {
      break;
    }
  }
  return columns;
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// "- ", "* ", "+ ", "1. ", "1) " after at most three spaces.
bool list_item(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i < line.size() && (line[i] == '-' || line[i] == '*' || line[i] == '+')) {
    return i + 1 < line.size() && (line[i + 1] == ' ' || line[i + 1] == '\t');
  }
  const std::size_t digits = i;
  while (i < line.size() && i - digits < 9 && line[i] >= '0' && line[i] <= '9') ++i;
  return i > digits && i + 1 < line.size() && (line[i] == '.' || line[i] == ')') &&
         (line[i + 1] == ' ' || line[i + 1] == '\t');
}

// Splits the text into code blocks (fenced, or indented by four columns after a blank line and
// outside a list) and the prose between them.
std::vector<Range> split_fences(std::string_view text) {
  std::vector<Range> ranges;
  auto add = [&](std::size_t begin, std::size_t end, bool code) {
    if (begin == end) return;
    if (!ranges.empty() && ranges.back().code == code && ranges.back().end == begin) {
      ranges.back().end = end;
    } else {
      ranges.push_back({begin, end, code});
    }
  };
  std::size_t pos = 0;
  bool in_fence = false;
  char open_char = 0;
  std::size_t open_len = 0;
  bool after_blank = true;  // the text starts like a line after a blank one
  bool in_indented_code = false;
  bool in_list = false;
  while (pos < text.size()) {
    const auto eol = text.find('\n', pos);
    const std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
    const auto line = text.substr(pos, next - pos);
    const bool empty = blank(line);
    if (in_fence) {
      char c = 0;
      const std::size_t n = fence_length(line, c);
      if (n >= open_len && c == open_char) in_fence = false;
      add(pos, next, true);
      pos = next;
      after_blank = false;
      continue;
    }
    const bool indented = !empty && indentation(line) >= 4;
    if (in_indented_code && (indented || empty)) {
      add(pos, next, true);
    } else if (indented && after_blank && !in_list) {
      in_indented_code = true;
      add(pos, next, true);
    } else {
      in_indented_code = false;
      char c = 0;
      const std::size_t n = empty ? 0 : fence_length(line, c);
      if (n > 0) {
        in_fence = true;
        open_char = c;
        open_len = n;
        add(pos, next, true);
      } else {
        if (list_item(line)) {
          in_list = true;
        } else if (!empty && after_blank && indentation(line) < 2) {
          in_list = false;  // a paragraph at the margin after a blank line ends the list
        }
        add(pos, next, false);
      }
    }
    after_blank = empty;
    pos = next;
  }
  return ranges;
}

bool escaped(std::string_view text, std::size_t backslash_at) {
  std::size_t count = 0;
  while (backslash_at > count && text[backslash_at - count - 1] == '\\') ++count;
  return count % 2 == 1;
}

// Finds, for positions that only ever move forward, the next place where `matches` holds. What
// was scanned once is never scanned again, so all the searches of one text cost one pass over it
// (searching afresh from every unmatched "\(" made long answers quadratic).
template <typename Match>
class ForwardSearch {
 public:
  ForwardSearch(std::string_view text, Match matches) : text_(text), matches_(matches) {}

  std::size_t next_from(std::size_t from) {
    if (found_ != std::string_view::npos && found_ >= from) return found_;
    for (std::size_t i = std::max(from, scanned_); i < text_.size(); ++i) {
      if (matches_(text_, i)) {
        found_ = i;
        scanned_ = i + 1;
        return i;
      }
    }
    found_ = std::string_view::npos;
    scanned_ = text_.size();
    return found_;
  }

 private:
  std::string_view text_;
  Match matches_;
  std::size_t found_ = std::string_view::npos;
  std::size_t scanned_ = 0;
};

// A line end followed by a line of blanks: math never closes across it.
bool blank_line_at(std::string_view text, std::size_t i) {
  if (text[i] != '\n' || i + 1 >= text.size()) return false;
  std::size_t j = i + 1;
  while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r')) ++j;
  return j < text.size() && text[j] == '\n';
}

template <char Closer>
bool closer_at(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && text[i] == '\\' && text[i + 1] == Closer && !escaped(text, i);
}

// The runs of backticks of a text, each knowing the next run of the same length: an inline code
// span runs from one to the next, and a run without one stays literal.
class BacktickRuns {
 public:
  explicit BacktickRuns(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] != '`') {
        ++i;
        continue;
      }
      std::size_t n = 0;
      while (i + n < text.size() && text[i + n] == '`') ++n;
      runs_.push_back({i, n, kNone});
      i += n;
    }
    std::unordered_map<std::size_t, std::size_t> next_of_length;
    for (std::size_t r = runs_.size(); r-- > 0;) {
      auto [it, inserted] = next_of_length.try_emplace(runs_[r].length, r);
      if (!inserted) {
        runs_[r].next_same = it->second;
        it->second = r;
      }
    }
  }

  // The run starting at `pos` (positions only move forward): its length and where the code span
  // it opens ends, or npos when nothing closes it.
  std::pair<std::size_t, std::size_t> span_at(std::size_t pos) {
    while (cursor_ < runs_.size() && runs_[cursor_].pos < pos) ++cursor_;
    if (cursor_ == runs_.size() || runs_[cursor_].pos != pos) return {1, std::string_view::npos};
    const Run& run = runs_[cursor_];
    if (run.next_same == kNone) return {run.length, std::string_view::npos};
    return {run.length, runs_[run.next_same].pos + run.length};
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Run {
    std::size_t pos;
    std::size_t length;
    std::size_t next_same;
  };
  std::vector<Run> runs_;
  std::size_t cursor_ = 0;
};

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
  BacktickRuns backticks(text);
  ForwardSearch blank_lines(text, &blank_line_at);
  ForwardSearch inline_closers(text, &closer_at<')'>);
  ForwardSearch display_closers(text, &closer_at<']'>);
  // The closing "\)" or "\]" from `from`, not across a blank line.
  auto find_closer = [&](std::size_t from, bool display) {
    const std::size_t close = (display ? display_closers : inline_closers).next_from(from);
    const std::size_t blank = blank_lines.next_from(from);
    return close < blank ? close : std::string_view::npos;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '`') {
      // An inline code span: copy it untouched up to the matching run of backticks.
      const auto [run, span_end] = backticks.span_at(i);
      const std::size_t end = span_end == std::string_view::npos ? i + run : span_end;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '(' || text[i + 1] == '[') &&
        !escaped(text, i)) {
      const bool display = text[i + 1] == '[';
      const std::size_t close = find_closer(i + 2, display);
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
