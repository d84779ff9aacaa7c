#pragma once
// What a Word document needs that the answer's Markdown does not say. Word cannot show Mermaid
// source as a diagram: each Mermaid block is replaced by a picture of it (drawn by the print page,
// as the preview draws it); a block that cannot be drawn stays as its code under a visible caption
// saying so. And Word paints the space between two shaded code paragraphs too, so code blocks that
// follow each other get an empty paragraph between them instead of running into one grey box.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::service {

// A PNG of the diagram, or nothing when it cannot be drawn.
using DrawDiagram = std::function<std::optional<std::string>(const std::string& source)>;

inline constexpr const char* kDiagramNotDrawnCaption =
    "（此 Mermaid 图表未能绘制，以下为其源代码）";
// More diagrams than this in one answer are left as code (with the caption).
inline constexpr int kMaxDiagramsPerDocument = 30;

std::string prepare_word_markdown(std::string_view markdown, const DrawDiagram& draw);

// The paragraph put between two code blocks (a no-break space: an empty line).
inline constexpr const char* kCodeBlockGap = "\u00A0";

// The PNG with a stated pixel density, so that Word shows a picture drawn at twice its size at
// its intended size.
std::string with_png_density(std::string png, int dots_per_inch);

}  // namespace quorv::service
