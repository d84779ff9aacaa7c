// The scripts the host runs in its pages, run in the JavaScript engine of the web view: replies and
// events arrive as the JSON the host sent (a "__proto__" member stays a member), and what the page
// posts reaches the host whole, lone surrogates included.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "base/json.hpp"
#include "shell/bridge_message.hpp"
#include "shell/log.hpp"
#include "shell/page_bootstrap.hpp"

namespace quorv {
namespace {

// A bare engine with `window` as its global object, as a page has.
class PageEngine {
 public:
  PageEngine() : context_(jsc_context_new()) { run("var window = globalThis;"); }
  ~PageEngine() { g_object_unref(context_); }
  PageEngine(const PageEngine&) = delete;
  PageEngine& operator=(const PageEngine&) = delete;

  // The script's value as text (UTF-8, as the web view hands texts to the host); a thrown
  // exception fails the test.
  std::string run(const std::string& script) {
    JSCValue* value =
        jsc_context_evaluate(context_, script.data(), static_cast<gssize>(script.size()));
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_get_message(exception) << " in " << script.substr(0, 200);
      jsc_context_clear_exception(context_);
    }
    gchar* text = jsc_value_to_string(value);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
    return result;
  }

 private:
  JSCContext* context_;
};

TEST(PageScriptsTest, RepliesAndEventsArriveAsTheirJson) {
  PageEngine page;
  page.run("window.__quorvReceive = (message) => { window.got = message; };");
  const Json polluting = Json::parse(R"({"a":{"__proto__":{"polluted":true}}})");
  const std::string tricky = "quote \" backslash \\ line\u2028break </script> \u7b54";

  for (const std::string& script :
       {reply_script(1, Result<Json>(polluting)), event_script("clipboard-detected", polluting)}) {
    page.run(script);
    const std::string a = "(window.got.value || window.got.payload).a";
    EXPECT_EQ(page.run("Object.getPrototypeOf(" + a + ") === Object.prototype"), "true");
    EXPECT_EQ(page.run(a + ".polluted === undefined"), "true");
    EXPECT_EQ(page.run("Object.keys(" + a + ").join()"), "__proto__");
    EXPECT_EQ(page.run("({}).polluted === undefined"), "true");
  }
  page.run(reply_script(2, Result<Json>(Json(tricky))));
  EXPECT_EQ(page.run("window.got.value"), tricky);
  page.run(reply_script(3, Result<Json>(fail("command nope not found"))));
  EXPECT_EQ(page.run("JSON.stringify(window.got)"),
            R"({"id":3,"ok":false,"error":"command nope not found"})");
}

struct PostCase {
  const char* name;
  bool engine_repairs;  // String.prototype.toWellFormed present
};

class PostedMessages : public ::testing::TestWithParam<PostCase> {};

TEST_P(PostedMessages, LoneSurrogatesBecomeReplacementCharactersAndNothingIsCut) {
  PageEngine page;
  if (!GetParam().engine_repairs) page.run("delete String.prototype.toWellFormed;");
  page.run(
      "window.webkit = {messageHandlers: {quorv: {postMessage: (text) => { window.posted = text; "
      "}}}};");
  RecordingLog log;
  PageBootstrap bootstrap(log);
  page.run(bootstrap.bootstrap_script(
      "convert-panel", PageTransport{"linux", "window.webkit.messageHandlers.quorv"}));

  struct Case {
    const char* posted;    // JavaScript source of the posted text
    std::string received;  // what reaches the bridge, in UTF-8
  };
  const Case cases[] = {
      {R"('{"id":1,"cmd":"x"}\uD800{"id":2}')", "{\"id\":1,\"cmd\":\"x\"}\uFFFD{\"id\":2}"},
      {R"('a\uDC00b\uD83D')", "a\uFFFDb\uFFFD"},
      {R"('pair \uD83D\uDE00 kept')", "pair \U0001F600 kept"},
      {R"('plain')", "plain"},
  };
  for (const auto& c : cases) {
    page.run(std::string("window.__quorvPost(") + c.posted + ");");
    const std::string message = page.run("window.posted");
    const auto accepted = bootstrap.accept("convert-panel", message);
    ASSERT_TRUE(accepted) << c.posted;
    EXPECT_EQ(std::string(*accepted), c.received) << c.posted;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PostedMessages,
                         ::testing::Values(PostCase{"WellFormedBuiltIn", true},
                                           PostCase{"Fallback", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorv
