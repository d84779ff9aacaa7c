/*
 * Tests how CommandRegistry dispatches a named call to its registered handler and answers through
 * a Reply callback. The registry matches names exactly and shortens the error for a huge unknown
 * name. Open commands serve any window, while Permissioned ones are checked against a
 * PermissionSet of windows and commands. Each call gets exactly one answer, even when a handler
 * replies twice or throws. The last test pins the error texts of the Args accessors.
 */
#include "shell/command_registry.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quorv {
namespace {

// Only the convert-panel window and the store.get command are in this set, so any other window or
// command is refused.
PermissionSet small_set() { return PermissionSet({"convert-panel"}, {"store.get"}); }

// Counts the replies a call receives and keeps the last one. Tests use it to prove each call was
// answered exactly once, and with what.
struct Answer {
  int count = 0;
  std::optional<Result<Json>> last;
  Reply reply() {
    // The lambda captures this, so the Answer must outlive the call. Each test reads it right
    // after dispatch returns, in the same scope.
    return [this](Result<Json> r) {
      ++count;
      last = std::move(r);
    };
  }
};

TEST(CommandRegistry, NamesMatchExactlyAndUnknownNamesAreNotFound) {
  CommandRegistry registry(small_set());
  registry.add("get_app_version", CommandAccess::Open,
               [](const Args&, const CallContext&) -> Result<Json> { return Json("1.0.4"); });
  // Case changes, a trailing blank, dashes for underscores and the empty name all miss. The error
  // quotes each name as given.
  for (const char* name : {"Get_app_version", "get_app_version ", "get-app-version", ""}) {
    Answer a;
    registry.dispatch(name, Args(name, Json::object()), {"convert-panel"}, a.reply());
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.last->error(), std::string("command ") + name + " not found");
  }
  Answer a;
  registry.dispatch("get_app_version", Args("get_app_version", Json::object()), {"float-notify"},
                    a.reply());
  EXPECT_EQ(a.last->value(), "1.0.4");  // program commands are open to every window
}

TEST(CommandRegistry, AHugeUnknownNameIsShortenedOnACharacterBoundary) {
  CommandRegistry registry(small_set());
  // The name is 99 bytes, plus three for the UTF-8 character, plus 50000000, giving the 50000102
  // in the error. The kept prefix stops before the multi-byte character rather than inside it.
  const std::string name = std::string(99, 'a') + "二" + std::string(50'000'000, 'b');
  Answer a;
  registry.dispatch(name, Args(name, Json::object()), {"convert-panel"}, a.reply());
  ASSERT_EQ(a.count, 1);
  EXPECT_EQ(a.last->error(), "command " + std::string(99, 'a') + "… (50000102 bytes) not found");
}

TEST(CommandRegistry, ShellFacilitiesFollowThePermissionSet) {
  CommandRegistry registry(small_set());
  for (const char* name : {"store.get", "global_shortcut.register"}) {
    registry.add(name, CommandAccess::Permissioned,
                 [](const Args&, const CallContext&) -> Result<Json> { return Json(true); });
  }
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  };
  // A call is refused when its window is outside the set or its command is. The error then lists
  // no permissions.
  const Case cases[] = {{"convert-panel", "store.get", true},
                        {"float-notify", "store.get", false},  // window outside the set
                        {"convert-panel", "global_shortcut.register", false}};
  for (const auto& c : cases) {
    Answer a;
    registry.dispatch(c.command, Args(c.command, Json::object()), {c.window}, a.reply());
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.last->ok(), c.allowed) << c.window << " " << c.command;
    if (!c.allowed) {
      EXPECT_EQ(
          a.last->error(),
          std::string(c.command) + " not allowed. Permissions associated with this command: none");
    }
  }
}

// The built-in set allows listed window and command pairs, refuses shortcut registration even for
// convert-panel, and refuses windows it does not list.
TEST(CommandRegistry, BuiltInSetRefusesShortcutsAndUnknownWindows) {
  const auto set = PermissionSet::built_in();
  EXPECT_TRUE(set.check("float-notify", "store.save"));
  EXPECT_TRUE(set.check("templates", "http.fetch"));
  EXPECT_FALSE(set.check("convert-panel", "global_shortcut.register"));
  EXPECT_FALSE(set.check("some-window", "store.save"));
}

TEST(CommandRegistry, EveryCallIsAnsweredExactlyOnce) {
  CommandRegistry registry(small_set());
  // The second reply is dropped, so the caller sees only Json(1) and a count of one.
  registry.add_async("twice", CommandAccess::Open,
                     [](const Args&, const CallContext&, Reply reply) {
                       reply(Json(1));
                       reply(Json(2));
                     });
  // A thrown exception becomes an error answer that carries the exception's message.
  registry.add("throws", CommandAccess::Open, [](const Args&, const CallContext&) -> Result<Json> {
    throw std::runtime_error("boom");
  });
  Answer twice;
  registry.dispatch("twice", Args("twice", Json::object()), {"convert-panel"}, twice.reply());
  EXPECT_EQ(twice.count, 1);
  EXPECT_EQ(twice.last->value(), 1);
  Answer thrown;
  registry.dispatch("throws", Args("throws", Json::object()), {"convert-panel"}, thrown.reply());
  EXPECT_EQ(thrown.count, 1);
  EXPECT_EQ(thrown.last->error(), "command throws failed: boom");
}

TEST(Args, ErrorTextsNameTheKeyAndTheCommand) {
  // Each key is chosen to fail one accessor for its own reason: a wrong type, an absent key, a
  // fraction or a value past int32 for i32, and a mixed array for texts.
  Args args("open_convert_panel",
            Json::parse(R"({"autoParseLink":"yes","n":1.5,"big":4294967296,"neg":-2147483648,
                            "hosts":["a",1],"dir":null,"d2":5})"));
  EXPECT_EQ(args.boolean("autoParseLink").error(),
            "invalid args `autoParseLink` for command `open_convert_panel`: invalid type: string "
            "\"yes\", expected a boolean");
  EXPECT_EQ(args.boolean("absent").error(),
            "invalid args `absent` for command `open_convert_panel`: command open_convert_panel "
            "missing required key absent");
  EXPECT_FALSE(args.boolean("dir"));  // null counts as missing for a bool
  EXPECT_FALSE(args.i32("n"));
  EXPECT_FALSE(args.i32("big"));
  // The int32 minimum itself is accepted, so the range check is inclusive at the low end.
  EXPECT_EQ(args.i32("neg").value(), std::numeric_limits<std::int32_t>::min());
  EXPECT_FALSE(args.texts("hosts"));
  // Null and an absent key both give an empty optional, but a number for an optional text is an
  // error.
  EXPECT_EQ(args.optional_text("dir").value(), std::nullopt);
  EXPECT_EQ(args.optional_text("nowhere").value(), std::nullopt);
  EXPECT_FALSE(args.optional_text("d2"));
}

}  // namespace
}  // namespace quorv
