/*
 * Builds one line just past 1.9 million bytes from nine words and inline markups, each followed by
 * a space.
 */
#include "heavy_answers.hpp"

namespace quorv::service::test {

std::string one_line_answer() {
  const char* const words[] = {"数据", "分析", "the",    "value", "**bold**",
                               "*x*",  "`c`",  "[a](b)", "$x$"};
  std::string text;
  for (std::size_t i = 0; text.size() < 1'900'000; ++i) {
    text += words[(i * 7 + i / 9) % 9];
    text += ' ';
  }
  return text;
}

}  // namespace quorv::service::test
