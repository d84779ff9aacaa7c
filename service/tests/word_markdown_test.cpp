// An answer's Markdown made ready for Word: Mermaid blocks become pictures, code blocks that follow
// each other are kept apart, everything else stays as written.
#include "word_markdown.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "crypto.hpp"

namespace quorv::service {
namespace {

// Only fences whose info string starts with mermaid are drawn, in any letter case. A four-tilde
// fence is closed only by a fence of four or more tildes, so the `~~~` inside stays part of its
// source. A mermaid fence nested in a longer fence is plain text.
TEST(WordMarkdown, DrawsOnlyMermaidFencesAndCaptionsFailures) {
  std::vector<std::string> asked;
  const DrawDiagram draw = [&](const std::string& source) -> std::optional<std::string> {
    asked.push_back(source);
    if (source.find("broken") != std::string::npos) return std::nullopt;
    return std::string("\x89PNG fake");
  };
  const std::string text =
      "# 图\n\n```mermaid\ngraph TD\n  A --> B\n```\n"
      "~~~~ Mermaid extra words\nsequenceDiagram\n~~~\nstill inside\n~~~~\n"
      "````markdown\n```mermaid\nnot a diagram: inside another block\n```\n````\n"
      "```mermaid\nbroken\n```\n"
      "```python\nprint(1)\n```\n";
  const std::string out = prepare_word_markdown(text, draw);
  EXPECT_EQ(asked, (std::vector<std::string>{"graph TD\n  A --> B\n",
                                             "sequenceDiagram\n~~~\nstill inside\n", "broken\n"}));
  EXPECT_EQ(out.find("graph TD"), std::string::npos);
  // Drawn pictures are embedded as base64 data addresses, and the diagram source is removed.
  EXPECT_NE(out.find("![Mermaid 图表](data:image/png;base64,"), std::string::npos);
  EXPECT_NE(out.find("````markdown\n```mermaid\nnot a diagram: inside another block\n```\n````\n"),
            std::string::npos);
  // A drawing that fails keeps its original block, preceded by the caption in italics.
  EXPECT_NE(out.find(std::string("*") + kDiagramNotDrawnCaption + "*\n\n```mermaid\nbroken\n```\n"),
            std::string::npos);
  EXPECT_NE(out.find("```python\nprint(1)\n```\n"), std::string::npos);
  EXPECT_TRUE(out.starts_with("# 图\n\n"));
}

// Code blocks with nothing but blank lines between them get kCodeBlockGap as an extra paragraph.
TEST(WordMarkdown, CodeBlocksThatFollowEachOtherGetAnEmptyParagraphBetween) {
  const DrawDiagram none = [](const std::string&) { return std::optional<std::string>(); };
  const std::string gap = std::string("\n") + kCodeBlockGap + "\n\n";
  EXPECT_EQ(prepare_word_markdown("```a\n1\n```\n```b\n2\n```\n", none),
            "```a\n1\n```\n" + gap + "```b\n2\n```\n");
  // Blank and whitespace-only lines still count as nothing between the blocks, and the gap goes
  // after them. Output also ends with a newline even when the input does not.
  EXPECT_EQ(prepare_word_markdown("```a\n1\n```\n\n  \n~~~\n2\n~~~", none),
            "```a\n1\n```\n\n  \n" + gap + "~~~\n2\n~~~\n");
  // Text between them keeps them apart already.
  EXPECT_EQ(prepare_word_markdown("```a\n1\n```\n说明\n```b\n2\n```\n", none),
            "```a\n1\n```\n说明\n```b\n2\n```\n");
}

// The line "```mermaid" carries an info string and so cannot close the open python fence. The
// block runs to the end and nothing is drawn.
TEST(WordMarkdown, AnUnclosedFenceRunsToTheEndAndManyDiagramsAreCapped) {
  int calls = 0;
  const DrawDiagram draw = [&](const std::string&) -> std::optional<std::string> {
    ++calls;
    return std::string("\x89PNG");
  };
  EXPECT_EQ(prepare_word_markdown("text\n```python\nx\n```mermaid\n", draw),
            "text\n```python\nx\n```mermaid\n");
  EXPECT_EQ(calls, 0);
  std::string many;
  // With three diagrams over the cap, the drawer is called exactly kMaxDiagramsPerDocument times
  // and the rest get the not-drawn caption.
  for (int i = 0; i < kMaxDiagramsPerDocument + 3; ++i) many += "```mermaid\ngraph LR\n```\n";
  const std::string out = prepare_word_markdown(many, draw);
  EXPECT_EQ(calls, kMaxDiagramsPerDocument);
  EXPECT_NE(out.find(kDiagramNotDrawnCaption), std::string::npos);
}

TEST(WordMarkdown, PngDensityChunkFollowsTheHeaderOnce) {
  // A 1x1 PNG: signature, IHDR, IDAT, IEND.
  std::vector<std::uint8_t> raw;
  ASSERT_TRUE(
      base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
                    "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
                    raw));
  const std::string png(raw.begin(), raw.end());
  const std::string dense = with_png_density(png, 192);
  // The added pHYs chunk is 4 length + 4 type + 9 data + 4 CRC = 21 bytes. It sits right after
  // IHDR, which ends at 8 + 25 = 33, so its type starts at 33 + 4 = 37.
  ASSERT_EQ(dense.size(), png.size() + 21);
  EXPECT_EQ(dense.substr(37, 4), "pHYs");
  // 192 dots per inch are 7559 per metre, in both directions, unit metre.
  EXPECT_EQ(dense.substr(41, 9), std::string("\x00\x00\x1d\x87\x00\x00\x1d\x87\x01", 9));
  // The chunk's CRC-32 over type and data.
  EXPECT_EQ(dense.substr(50, 4), std::string("\x8F\xE5\xF1\x65", 4));
  // A PNG that already has a pHYs chunk is returned unchanged even for another density, and input
  // that is not a PNG is returned as given.
  EXPECT_EQ(with_png_density(dense, 96), dense);
  EXPECT_EQ(with_png_density("not a png", 96), "not a png");
}

}  // namespace
}  // namespace quorv::service
