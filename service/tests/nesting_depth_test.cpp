/*
 * Checks the nesting guards: json_nests_deeper_than counts brackets and braces outside strings,
 * and xml_nests_deeper_than counts open elements while skipping comments, CDATA, declarations and
 * attribute values.
 */
#include <gtest/gtest.h>

#include <string>

#include "request_limits.hpp"
#include "xml_depth.hpp"

namespace quorv::service {
namespace {

// Puts depth openers before depth closers; nested("[", "]", 2) gives "[[]]".
std::string nested(const std::string& open, const std::string& close, std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonNesting, CountsBracketsOutsideStrings) {
  struct Case {
    std::string text;
    bool too_deep;
  };
  const Case cases[] = {
      {R"({"a": [1, {"b": [2]}]})", false},
      {nested("[", "]", 4), false},
      {nested("[", "]", 5), true},
      {nested("{\"k\":", "}", 5), true},
      {R"({"s": "[[[[[[[[[[{{{{{{"})", false},     // brackets inside a string
      {R"({"s": "\"[[[[[[[[[[[[[[[[["})", false},  // an escaped quote does not end the string
      {R"(]]]]]][[[[)", false},                    // unbalanced closers do not go negative
      {R"(not json at all)", false},
  };
  // With a limit of 4, four levels pass and five fail, so "deeper than" means strictly greater.
  for (const auto& c : cases) EXPECT_EQ(json_nests_deeper_than(c.text, 4), c.too_deep) << c.text;
  EXPECT_FALSE(json_nests_deeper_than(nested("[", "]", kMaxJsonDepth), kMaxJsonDepth));
  // Eight MiB of openers with no closers must still be reported as too deep.
  EXPECT_TRUE(json_nests_deeper_than(std::string(8u << 20, '['), kMaxJsonDepth));
}

TEST(XmlNesting, CountsElementsNotMarkup) {
  struct Case {
    std::string text;
    bool too_deep;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a><b><c/></b></a>", false},
      {"<a><b><c><d/></c></b></a>", true},
      {"<a><b><c></c><c></c><c/></b></a>", false},
      {"<a><!-- <b><c><d> --><b/></a>", false},
      {"<a><![CDATA[<b><c><d>]]></a>", false},
      {"<a x=\"1>2\"><b y='<c>'><c/></b></a>", false},  // ">" and "<" in attribute values
      {"<!DOCTYPE a><a><b><c></c></b></a>", false},
  };
  // With a limit of 3, a > b > c passes but a > b > c > d fails; siblings at one level add no
  // depth.
  for (const auto& c : cases) EXPECT_EQ(xml_nests_deeper_than(c.text, 3), c.too_deep) << c.text;
  EXPECT_TRUE(xml_nests_deeper_than(nested("<w:p>", "</w:p>", 300000), 64));
}

}  // namespace
}  // namespace quorv::service
