#include "shell/bridge_message.hpp"

#include <gtest/gtest.h>

#include "shell/bytes.hpp"

namespace quorv {
namespace {

PageCall parse_ok(std::string text) {
  auto parsed = parse_page_message(text);
  EXPECT_TRUE(std::holds_alternative<PageCall>(parsed)) << std::get<BadPageMessage>(parsed).error;
  return std::holds_alternative<PageCall>(parsed) ? std::get<PageCall>(parsed) : PageCall{};
}

TEST(PageMessage, ReadsIdCommandAndArguments) {
  const auto call = parse_ok(R"({"id": 7, "cmd": "get_app_version", "args": {"a": 1}})");
  EXPECT_EQ(call.id, 7);
  EXPECT_EQ(call.command, "get_app_version");
  EXPECT_EQ(call.args["a"], 1);
  EXPECT_TRUE(parse_ok(R"({"id": 1, "cmd": "x"})").args.is_object());
}

TEST(PageMessage, MalformedMessagesSayWhatIsWrongAndKeepTheIdWhenTheyCan) {
  struct Case {
    const char* text;
    bool has_id;
    const char* error;
  };
  const Case cases[] = {
      {"{not json", false, "bridge message is not valid JSON"},
      {"[1,2]", false, "bridge message is not a JSON object"},
      {R"({"cmd": "x"})", false, "bridge message has no numeric `id`"},
      {R"({"id": "7", "cmd": "x"})", false, "bridge message has no numeric `id`"},
      {R"({"id": 7})", true, "bridge message has no string `cmd`"},
      {R"({"id": 7, "cmd": 5})", true, "bridge message has no string `cmd`"},
      {R"({"id": 7, "cmd": "x", "args": [1]})", true,
       "invalid args for command `x`: the arguments must be a JSON object"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_page_message(c.text);
    ASSERT_TRUE(std::holds_alternative<BadPageMessage>(parsed)) << c.text;
    const auto& bad = std::get<BadPageMessage>(parsed);
    EXPECT_EQ(bad.id.has_value(), c.has_id) << c.text;
    EXPECT_EQ(bad.error, c.error) << c.text;
  }
}

TEST(PageMessage, CompactBytesAreLiftedOutBeforeParsing) {
  const std::string payload("\x00\x01\xfe\xff hello", 10);
  const std::string text =
      R"({"id":1,"cmd":"save","args":{"fileName":"a.bin","bytes":{"$bytes":")" +
      base64_encode(payload) + R"("},"other":{"$bytes" : ")" + base64_encode("xy") + R"("}}})";
  auto call = parse_ok(text);
  ASSERT_TRUE(call.attachments);
  ASSERT_EQ(call.attachments->size(), 2u);
  Args args(call.command, call.args, call.attachments);
  auto bytes = args.bytes("bytes");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes.value(), payload);
  EXPECT_EQ(args.bytes("other").value(), "xy");
  EXPECT_EQ(args.text("fileName").value(), "a.bin");
}

TEST(PageMessage, BytesTagInsideStringsIsLeftAlone) {
  // A text argument that merely contains the tag must reach the command unchanged.
  const std::string inner = R"(see {\"$bytes\":\"AAAA\"} here)";
  auto call = parse_ok(R"({"id":1,"cmd":"x","args":{"note":")" + inner + R"("}})");
  EXPECT_FALSE(call.attachments);
  EXPECT_EQ(call.args["note"], R"(see {"$bytes":"AAAA"} here)");
}

TEST(PageMessage, BrokenBase64FailsAsAnArgumentError) {
  auto call = parse_ok(R"({"id":1,"cmd":"save","args":{"bytes":{"$bytes":"@@@"}}})");
  Args args(call.command, call.args, call.attachments);
  auto bytes = args.bytes("bytes");
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("invalid args `bytes` for command `save`"), std::string::npos);
}

TEST(ReplyScript, AnswersAreValuesOrErrorTextsAndSurviveBadUtf8) {
  EXPECT_EQ(reply_script(3, Json("1.0.4")),
            R"(window.__quorvReceive({"id":3,"ok":true,"value":"1.0.4"});)");
  EXPECT_EQ(reply_script(4, Result<Json>(fail("command x not found"))),
            R"(window.__quorvReceive({"id":4,"ok":false,"error":"command x not found"});)");
  EXPECT_EQ(event_script("auto-parse-link", nullptr),
            R"(window.__quorvReceive({"event":"auto-parse-link","payload":null});)");
  const std::string broken =
      "a\xff"
      "b";
  EXPECT_NO_THROW((void)reply_script(5, Json(broken)));
}

TEST(Base64, RoundTripsEveryLengthAndRejectsGarbage) {
  std::string data;
  for (int i = 0; i < 300; ++i) {
    data.push_back(static_cast<char>(i * 37));
    const auto decoded = base64_decode(base64_encode(data));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded.value(), data);
  }
  EXPECT_EQ(base64_encode("hi"), "aGk=");
  EXPECT_EQ(base64_decode("aGk").value(), "hi");  // padding is optional
  EXPECT_FALSE(base64_decode("a"));
  EXPECT_FALSE(base64_decode("aG=k"));
  EXPECT_FALSE(base64_decode("aGk===="));
}

TEST(BytesArgument, AcceptsTheJsonArrayAndRejectsOutOfRangeNumbers) {
  Args args("save_downloaded_file",
            Json::parse(R"({"ok":[104,105],"big":[1,256],"neg":[-1],"str":["a"],"txt":"abc"})"));
  EXPECT_EQ(args.bytes("ok").value(), "hi");
  for (const char* key : {"big", "neg", "str", "txt"}) {
    auto r = args.bytes(key);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().rfind(
                  std::string("invalid args `") + key + "` for command `save_downloaded_file`", 0),
              0u)
        << r.error();
  }
  EXPECT_EQ(args.bytes("missing").error(),
            "invalid args `missing` for command `save_downloaded_file`: command "
            "save_downloaded_file missing required key missing");
}

}  // namespace
}  // namespace quorv
