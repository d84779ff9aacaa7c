/*
 * Checks read_json against Json::parse on the same text, the depth limit, how repeated object
 * members are kept and reported, very wide objects, repair_json_text and the length of parse error
 * messages. read_ok and read_bad unwrap the variant that read_json returns. When the other
 * alternative arrives, they record a non-fatal failure and return a default value, so the later
 * expectations in the test still run.
 */
#include "shell/json_reader.hpp"

#include <gtest/gtest.h>

namespace quorv {
namespace {

JsonRead read_ok(std::string_view text, const JsonReadOptions& options = {}) {
  auto read = read_json(text, options);
  // On an unexpected failure the reader's own message is printed, which names what went wrong.
  EXPECT_TRUE(std::holds_alternative<JsonRead>(read)) << std::get<JsonReadFailure>(read).message;
  return std::holds_alternative<JsonRead>(read) ? std::get<JsonRead>(std::move(read)) : JsonRead{};
}

JsonReadFailure read_bad(std::string_view text, const JsonReadOptions& options = {}) {
  auto read = read_json(text, options);
  // Only the first 100 characters are printed, because some inputs here run to a million
  // characters.
  EXPECT_TRUE(std::holds_alternative<JsonReadFailure>(read)) << text.substr(0, 100);
  return std::holds_alternative<JsonReadFailure>(read) ? std::get<JsonReadFailure>(read)
                                                       : JsonReadFailure{};
}

// Comparing both the values and their dumps checks member order and number types as well as
// content; the last number is the top of the unsigned 64-bit range.
TEST(JsonReader, ReadsWhatTheLibraryReadsInTheSameOrder) {
  const std::string text =
      R"({"b":[1,-2,3.5,"x",true,null,{}],"a":{"z":1,"y":[[]]},"c":"\u4e8c\n","d":18446744073709551615})";
  const auto read = read_ok(text);
  EXPECT_EQ(read.value, Json::parse(text));
  EXPECT_EQ(read.value.dump(), Json::parse(text).dump());
  // Whitespace around a top-level scalar is accepted.
  EXPECT_EQ(read_ok("  7 ").value, 7);
  EXPECT_TRUE(read.repeated.empty());
}

TEST(JsonReader, DepthIsBoundedWithoutRecursion) {
  JsonReadOptions options;
  options.max_depth = 4;
  // With max_depth 4, four nested containers pass and a fifth fails; objects and arrays count
  // alike, so {"a":{"b":[{}]}} is exactly four levels.
  EXPECT_EQ(read_ok("[[[[1]]]]", options).value.dump(), "[[[[1]]]]");
  EXPECT_EQ(read_ok(R"({"a":{"b":[{}]}})", options).value.dump(), R"({"a":{"b":[{}]}})");
  EXPECT_EQ(read_bad("[[[[[1]]]]]", options).kind, JsonReadFailure::Kind::TooDeep);
  EXPECT_EQ(read_bad(R"({"a":{"b":[{"c":{}}]}})", options).message, "nested deeper than 4 levels");
  // Far beyond what a recursive reader or copier survives.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  // The default options must refuse a million levels with TooDeep rather than exhausting the
  // stack.
  EXPECT_EQ(read_bad(deep).kind, JsonReadFailure::Kind::TooDeep);
}

TEST(JsonReader, RepeatedMembersKeepTheLaterValueAndAreReportedNearTheTop) {
  JsonReadOptions options;
  // Depth 2 covers the top object and the objects directly inside it, so "q" (under b.y) and "k"
  // (inside an array element) are not reported, though their later values still win.
  options.report_repeats_to_depth = 2;
  const auto read =
      read_ok(R"({"a":1,"b":{"x":1,"x":2,"y":{"q":1,"q":2}},"a":3,"l":[{"k":1,"k":2}]})", options);
  EXPECT_EQ(read.value.dump(), R"({"a":3,"b":{"x":2,"y":{"q":2}},"l":[{"k":2}]})");
  // Reports come in the order the repeats are met in the text, as the parent key path plus the
  // repeated key, so b's "x" comes before the top-level "a".
  EXPECT_EQ(read.repeated, (std::vector<RepeatedMember>{{{"b"}, "x"}, {{}, "a"}}));
}

TEST(JsonReader, WideObjectsKeepTheirOrderAndRepeatsBeyondTheIndexedSize) {
  std::string text = "{";
  for (int i = 0; i < 30000; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // "k5" and "k29999" repeat after all 30000 keys, so the size stays 30000 and k0 stays first
  // while the later values replace the earlier ones.
  text += R"("k5":"again","k29999":"last"})";
  const auto read = read_ok(text);
  ASSERT_EQ(read.value.size(), 30000u);
  EXPECT_EQ(read.value.begin().key(), "k0");
  EXPECT_EQ(read.value["k5"], "again");
  EXPECT_EQ(read.value["k29999"], "last");
  EXPECT_EQ(read.value["k1234"], 1234);
}

TEST(JsonReader, RepairsOnlyWhatStringsGetWrong) {
  EXPECT_EQ(repair_json_text(R"(["\ud800x"])"), R"(["\ufffdx"])");
  // A valid pair is left as written; a low surrogate followed by a high one is not a pair, so each
  // is replaced.
  EXPECT_EQ(repair_json_text(R"(["\uDBFF\uDFFF", "\udfff\ud800"])"),
            R"(["\uDBFF\uDFFF", "\ufffd\ufffd"])");
  // The stray lead byte 0xC3 becomes the UTF-8 replacement character, and the following "("
  // survives.
  EXPECT_EQ(repair_json_text("[\"\xc3\x28\"]"), "[\"\xEF\xBF\xBD(\"]");
  // In this three-byte sequence each byte is replaced on its own, giving three replacement
  // characters.
  EXPECT_EQ(repair_json_text("[\"\xe0\x80\xaf\"]"), "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]");
  EXPECT_EQ(repair_json_text(R"(["fine \u00e9 \\ud800", "二"])"), std::nullopt);
  EXPECT_EQ(repair_json_text("{broken"), std::nullopt);
  // Only strings are repaired; a text that is broken elsewhere stays broken.
  EXPECT_EQ(read_bad(R"(["\ud800", tru])").kind, JsonReadFailure::Kind::Syntax);
}

TEST(JsonReader, ParseErrorsAreShortEvenForHugeTokens) {
  const std::string text = "[\"" + std::string(1'000'000, 'x');  // never closed
  // The unterminated string is a million characters, yet the message stays within 320 bytes.
  EXPECT_LE(read_bad(text).message.size(), 320u);
}

}  // namespace
}  // namespace quorv
