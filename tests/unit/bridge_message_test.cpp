/*
 * Checks how a page's bridge message text becomes either a PageCall or a BadPageMessage, and how
 * Args then reads typed arguments from the result. Parsing keeps any readable id even when the
 * rest fails, so the host can still answer the call. Ids must be positive integers that a page's
 * number holds exactly, nesting is capped at 128 levels, and {"$bytes": base64} values are lifted
 * into attachments only for the argument a command names as its byte argument. Reply and event
 * scripts, base64 round trips and byte arrays given as JSON numbers are covered too.
 */
#include "shell/bridge_message.hpp"

#include <gtest/gtest.h>

#include "shell/bytes.hpp"

namespace quorv {
namespace {

// The commands of these tests: "save" takes its buffer in "bytes", nothing else takes one.
std::optional<std::string> byte_argument_of(std::string_view command) {
  // The parser asks this for each command; nullopt means the command takes no buffer, so every
  // $bytes-shaped value stays plain JSON.
  if (command == "save") return "bytes";
  return std::nullopt;
}

// On a failed parse the test records the error and returns an empty PageCall, so the checks that
// follow fail instead of std::get throwing.
PageCall parse_ok(std::string text) {
  auto parsed = parse_page_message(text, byte_argument_of);
  EXPECT_TRUE(std::holds_alternative<PageCall>(parsed)) << std::get<BadPageMessage>(parsed).error;
  return std::holds_alternative<PageCall>(parsed) ? std::get<PageCall>(parsed) : PageCall{};
}

BadPageMessage parse_bad(std::string text) {
  auto parsed = parse_page_message(text, byte_argument_of);
  // Only the first 200 characters are printed, since some inputs are 100,000 brackets deep.
  EXPECT_TRUE(std::holds_alternative<BadPageMessage>(parsed)) << text.substr(0, 200);
  return std::holds_alternative<BadPageMessage>(parsed) ? std::get<BadPageMessage>(parsed)
                                                        : BadPageMessage{};
}

// Wraps inner in depth pairs of brackets; for example, nested(2) gives [[1]].
std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(PageMessage, ReadsIdCommandAndArguments) {
  const auto call = parse_ok(R"({"id": 7, "cmd": "get_app_version", "args": {"a": 1}})");
  EXPECT_EQ(call.id, 7);
  EXPECT_EQ(call.command, "get_app_version");
  EXPECT_EQ(call.args["a"], 1);
  EXPECT_TRUE(parse_ok(R"({"id": 1, "cmd": "x"})").args.is_object());
  // 9007199254740991 is 2^53 − 1, the largest integer a JavaScript number holds exactly, so it is
  // accepted.
  EXPECT_EQ(parse_ok(R"({"id": 9007199254740991, "cmd": "x"})").id, 9007199254740991);
}

TEST(PageMessage, MalformedMessagesSayWhatIsWrongAndKeepTheIdWhenTheyCan) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;
    const char* error_start;
  };
  // Faults found before a usable id carry no id; once the id is valid, later faults keep it. Zero,
  // negatives, 2^53, the largest 64-bit unsigned value and fractions all count as no id.
  const Case cases[] = {
      {"{not json", std::nullopt, "bridge message is not valid JSON"},
      {"[1,2]", std::nullopt, "bridge message is not a JSON object"},
      {R"({"cmd": "x"})", std::nullopt, "bridge message has no numeric `id`"},
      {R"({"id": "7", "cmd": "x"})", std::nullopt, "bridge message has no numeric `id`"},
      {R"({"id": 7})", 7, "bridge message has no string `cmd`"},
      {R"({"id": 7, "cmd": 5})", 7, "bridge message has no string `cmd`"},
      {R"({"id": 7, "cmd": "x", "args": [1]})", 7,
       "invalid args for command `x`: the arguments must be a JSON object"},
      // A readable id is answered even when the rest is not JSON.
      {R"({"id": 12, "cmd": "x", "args": {"a": tru}})", 12, "bridge message is not valid JSON"},
      {R"({"id":13,"cmd":"x","args":{"a":"unterminated)", 13, "bridge message is not valid JSON"},
      {R"({"id" : 14 , "cmd": "x", "args": {"a": 1},})", 14, "bridge message is not valid JSON"},
      {R"({"\u0069d": 15, "cmd": "x", "args": [})", 15, "bridge message is not valid JSON"},
      // Ids a page's number cannot hold exactly, or that are no call ids at all.
      {R"({"id": 0, "cmd": "x"})", std::nullopt, "bridge message has no numeric `id`"},
      {R"({"id": -3, "cmd": "x"})", std::nullopt, "bridge message has no numeric `id`"},
      {R"({"id": 9007199254740992, "cmd": "x"})", std::nullopt,
       "bridge message has no numeric `id`"},
      {R"({"id": 18446744073709551615, "cmd": "x"})", std::nullopt,
       "bridge message has no numeric `id`"},
      {R"({"id": 1.5, "cmd": "x"})", std::nullopt, "bridge message has no numeric `id`"},
      {R"({"id": 18446744073709551615, "cmd": "x", "args": {)", std::nullopt,
       "bridge message is not valid JSON"},
  };
  for (const auto& c : cases) {
    const auto bad = parse_bad(c.text);
    EXPECT_EQ(bad.id, c.id) << c.text;
    // rfind at 0 is a starts-with test, so only the opening of each error is fixed and any detail
    // after it may vary.
    EXPECT_EQ(bad.error.rfind(c.error_start, 0), 0u) << c.text << " -> " << bad.error;
  }
}

TEST(PageMessage, LoneSurrogatesBecomeReplacementCharacters) {
  // What JSON.stringify writes for strings holding half of a surrogate pair.
  const auto call = parse_ok(
      R"({"id":1,"cmd":"x","args":{"a":"x\ud800y","b":"\udc00","c":"\ud83d\ude00","d":"\\ud800"}})");
  // A lone high or low surrogate escape becomes U+FFFD, the three bytes EF BF BD, while a complete
  // pair becomes one four-byte character.
  EXPECT_EQ(call.args["a"], "x\xEF\xBF\xBDy");
  EXPECT_EQ(call.args["b"], "\xEF\xBF\xBD");
  EXPECT_EQ(call.args["c"], "\xF0\x9F\x98\x80");  // a whole pair is one character
  EXPECT_EQ(call.args["d"], "\\ud800");           // an escaped backslash, not an escape
  const auto bytes = parse_ok("{\"id\":2,\"cmd\":\"x\",\"args\":{\"a\":\"\xff\xed\xa0\x80\"}}");
  // Raw bytes that are not valid UTF-8 are replaced too, one U+FFFD per byte here, so the four
  // bytes give four replacements.
  EXPECT_EQ(bytes.args["a"], "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(PageMessage, NestingIsBoundedAndTheCallStillAnswered) {
  const std::string deep = nested(100000);
  for (const char* command : {"store.set", "event.emit", "set_app_settings"}) {
    const auto bad = parse_bad(R"({"id":5,"cmd":")" + std::string(command) +
                               R"(","args":{"value":)" + deep + "}}");
    // The depth error keeps id 5, so a message too deep to build is still answered, whatever the
    // command.
    EXPECT_EQ(bad.id, 5);
    EXPECT_EQ(bad.error, "bridge message is nested deeper than 128 levels");
  }
  // The deepest value still accepted: the message and its arguments are two of the levels.
  const auto call = parse_ok(R"({"id":6,"cmd":"x","args":{"value":)" + nested(126) + "}}");
  // Worked: the message object is level 1 and args is level 2, so 126 brackets bring the total to
  // exactly 128; one more bracket makes 129, which is refused while keeping id 7.
  EXPECT_EQ(call.args["value"].dump(), nested(126));
  EXPECT_EQ(parse_bad(R"({"id":7,"cmd":"x","args":{"value":)" + nested(127) + "}}").id, 7);
}

TEST(PageMessage, CompactBytesAreLiftedOutOnlyForTheCommandsByteArgument) {
  const std::string payload("\x00\x01\xfe\xff hello", 10);
  const std::string text =
      R"({"id":1,"cmd":"save","args":{"fileName":"a.bin","bytes":{"$bytes":")" +
      base64_encode(payload) + R"("},"other":{"$bytes" : ")" + base64_encode("xy") + R"("}}})";
  auto call = parse_ok(text);
  ASSERT_TRUE(call.attachments);
  // Only "bytes" is lifted into an attachment; "other", with its spaced tag, stays in args as
  // ordinary JSON.
  EXPECT_EQ(call.attachments->size(), 1u);
  // Anything else shaped like a buffer is an ordinary value.
  EXPECT_EQ(call.args["other"], Json({{"$bytes", "eHk="}}));
  // Args resolves the lifted value through the attachments, so they must be passed in for bytes()
  // to return the payload.
  Args args(call.command, call.args, call.attachments);
  auto bytes = args.bytes("bytes");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes.value(), payload);
  EXPECT_EQ(args.text("fileName").value(), "a.bin");
}

TEST(PageMessage, ValuesShapedLikeBuffersReachOtherCommandsUnchanged) {
  const std::string values[] = {R"({"$bytes":"aGk="})", R"({"$bytes":1})", R"({"$bytes":0})",
                                R"([{"$bytes":"aGk="},{"$bytes":"eHk="}])"};
  for (const auto& value : values) {
    for (const char* command : {"store.set", "event.emit", "event.emit_to"}) {
      auto call = parse_ok(R"({"id":1,"cmd":")" + std::string(command) +
                           R"(","args":{"path":"a.json","key":"k","value":)" + value +
                           R"(,"payload":)" + value + "}}");
      // None of these commands has a byte argument, so every value, including numeric tags and
      // arrays of tag objects, reaches args exactly as parsed.
      EXPECT_FALSE(call.attachments) << command;
      EXPECT_EQ(call.args["value"], Json::parse(value)) << command;
      EXPECT_EQ(call.args["payload"], Json::parse(value)) << command;
    }
  }
  // A page cannot point the byte argument at a buffer it did not send.
  auto forged = parse_ok(R"({"id":1,"cmd":"save","args":{"bytes":{"$bytes":0}}})");
  Args args(forged.command, forged.args, forged.attachments);
  // The numeric tag produces no attachment, so bytes() fails rather than returning any buffer.
  EXPECT_FALSE(args.bytes("bytes"));
}

TEST(PageMessage, BytesTagInsideStringsIsLeftAlone) {
  // A text argument that merely contains the tag must reach the command unchanged.
  const std::string inner = R"(see {\"$bytes\":\"AAAA\"} here)";
  auto call = parse_ok(R"({"id":1,"cmd":"save","args":{"note":")" + inner + R"("}})");
  // The tag appears only inside an escaped string, so no attachment is made, and the text arrives
  // with its quotes unescaped.
  EXPECT_FALSE(call.attachments);
  EXPECT_EQ(call.args["note"], R"(see {"$bytes":"AAAA"} here)");
}

TEST(PageMessage, BrokenBase64FailsAsAnArgumentError) {
  auto call = parse_ok(R"({"id":1,"cmd":"save","args":{"bytes":{"$bytes":"@@@"}}})");
  Args args(call.command, call.args, call.attachments);
  auto bytes = args.bytes("bytes");
  ASSERT_FALSE(bytes);
  // The base64 is decoded only when the argument is read, so the bad text parses fine and then
  // fails in bytes() with an argument error naming the key and the command.
  EXPECT_NE(bytes.error().find("invalid args `bytes` for command `save`"), std::string::npos);
}

TEST(PageMessage, RepeatedArgumentsAndMembersAreReportedToTheCommand) {
  auto call =
      parse_ok(R"({"id":1,"cmd":"x","args":{"flag":true,"flag":false,"record":{"a":1,"b":2,"a":3},)"
               R"("deep":{"inner":{"z":1,"z":2}}}})");
  // Duplicates are recorded, not rejected: repeats lists repeated top-level argument names and,
  // for each argument, its own repeated members; deeper levels such as deep.inner are not tracked.
  EXPECT_EQ(call.repeats.arguments, std::vector<std::string>{"flag"});
  EXPECT_EQ(call.repeats.members.at("record"), std::vector<std::string>{"a"});
  EXPECT_FALSE(call.repeats.members.contains("deep"));  // only an argument's own members
  EXPECT_EQ(call.args["record"]["a"], 3);               // the later value, as JSON.parse keeps
  Args args(call.command, call.args, nullptr, call.repeats);
  // Once given the repeats, Args refuses to read a duplicated argument rather than pick one of its
  // values.
  EXPECT_EQ(args.boolean("flag").error(),
            "invalid args `flag` for command `x`: duplicate field `flag`");
  EXPECT_EQ(args.repeated_members("record"), std::vector<std::string>{"a"});
}

TEST(ReplyScript, AnswersAreValuesOrErrorTextsAndSurviveBadUtf8) {
  EXPECT_EQ(reply_script(3, Json("1.0.4")),
            R"(window.__quorvReceive(JSON.parse("{\"id\":3,\"ok\":true,\"value\":\"1.0.4\"}"));)");
  EXPECT_EQ(
      reply_script(4, Result<Json>(fail("command x not found"))),
      R"(window.__quorvReceive(JSON.parse("{\"id\":4,\"ok\":false,\"error\":\"command x not found\"}"));)");
  EXPECT_EQ(
      event_script("auto-parse-link", nullptr),
      R"(window.__quorvReceive(JSON.parse("{\"event\":\"auto-parse-link\",\"payload\":null}"));)");
  const std::string broken =
      "a\xff"
      "b";
  // Invalid UTF-8 in a value must not make building the reply throw.
  EXPECT_NO_THROW((void)reply_script(5, Json(broken)));
}

TEST(Base64, RoundTripsEveryLengthAndRejectsGarbage) {
  std::string data;
  for (int i = 0; i < 300; ++i) {
    // i*37 cut to a char spreads the byte values, and growing the data one byte at a time covers
    // every length modulo 3, so every padding case is tested.
    data.push_back(static_cast<char>(i * 37));
    const auto decoded = base64_decode(base64_encode(data));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded.value(), data);
  }
  EXPECT_EQ(base64_encode("hi"), "aGk=");
  EXPECT_EQ(base64_decode("aGk").value(), "hi");  // padding is optional
  // One leftover character carries fewer than 8 bits and is refused, as are padding before data
  // and more padding than a group allows.
  EXPECT_FALSE(base64_decode("a"));
  EXPECT_FALSE(base64_decode("aG=k"));
  EXPECT_FALSE(base64_decode("aGk===="));
}

TEST(BytesArgument, AcceptsTheJsonArrayAndRejectsOutOfRangeNumbers) {
  // bytes() also accepts a plain array of numbers from 0 to 255; 256, −1, a string element and a
  // non-array are each refused with an error that starts with the key and the command.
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
  // A missing key gives the full message, which names the command twice.
  EXPECT_EQ(args.bytes("missing").error(),
            "invalid args `missing` for command `save_downloaded_file`: command "
            "save_downloaded_file missing required key missing");
}

}  // namespace
}  // namespace quorv
