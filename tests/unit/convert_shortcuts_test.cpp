/*
 * Tests how convert-format hotkeys are applied and used, on the fake platform that FeatureHarness
 * assembles. Applying a list of format and accelerator bindings parses each accelerator and
 * registers its combination with the fake hotkey service. It answers one result per non-blank
 * binding, logs failures and a count, and replaces the state map, which is keyed by canonical
 * spelling. A press looks the combination up in that map, brings up the convert panel and emits a
 * convert-shortcut event. Later tests cover the command-table route, the spellings
 * parse_accelerator accepts and the one canonical spelling per combination.
 */
#include "shortcut/convert_shortcuts.hpp"

#include <gtest/gtest.h>

#include "app/feature_commands.hpp"
#include "feature_harness.hpp"
#include "shortcut/accelerator.hpp"

namespace quorv {
namespace {

using testing::FeatureHarness;

// Several tests apply these first, so that later steps start with five registered keys.
const std::vector<ShortcutBinding> kDefaults = {{"word", "CmdOrCtrl+Alt+Digit1"},
                                                {"pdf", "CmdOrCtrl+Alt+Digit2"},
                                                {"image", "CmdOrCtrl+Alt+Digit3"},
                                                {"excel", "CmdOrCtrl+Alt+Digit4"},
                                                {"md", "CmdOrCtrl+Alt+Digit5"}};

// CmdOrCtrl shows up as Control in the registered combinations, so this builds Control+Alt plus
// the given key code.
KeyCombo ctrl_alt(const char* code) { return {KeyCombo::Control | KeyCombo::Alt, code}; }

// ok is true exactly when no error is passed, and error is then JSON null.
Json result(const char* format, const char* accelerator, const char* error = nullptr) {
  return {{"format", format},
          {"accelerator", accelerator},
          {"ok", error == nullptr},
          {"error", error ? Json(error) : Json(nullptr)}};
}

class ConvertShortcutsTest : public ::testing::Test {
 protected:
  // A failed answer marks the test failed without stopping it, and an empty Json comes back so
  // that later checks report mismatches instead of throwing.
  Json apply(const std::vector<ShortcutBinding>& bindings) {
    auto answer = apply_convert_shortcuts(h.services, bindings);
    EXPECT_TRUE(answer);
    return answer ? answer.value() : Json();
  }
  FeatureHarness h;
};

TEST_F(ConvertShortcutsTest, TheDefaultsRegisterFiveCombinations) {
  const Json results = apply(kDefaults);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0], result("word", "CmdOrCtrl+Alt+Digit1"));
  EXPECT_EQ(h.fake.hotkeys->registered,
            (std::vector{ctrl_alt("Digit1"), ctrl_alt("Digit2"), ctrl_alt("Digit3"),
                         ctrl_alt("Digit4"), ctrl_alt("Digit5")}));
  // The map is keyed by canonical spelling ("Control+Alt+Digit4"), not by the text that was
  // applied.
  EXPECT_EQ(h.state.convert_shortcuts.get()->at("Control+Alt+Digit4"), "excel");
  EXPECT_EQ(h.log.lines(), std::vector<std::string>{"[shortcut] 已注册 5 个转换热键"});
}

TEST_F(ConvertShortcutsTest, BlankTakenRepeatedAndUnreadableBindings) {
  // Digit2 counts as grabbed elsewhere, so its registration fails.
  h.fake.hotkeys->taken = {ctrl_alt("Digit2")};
  // Surrounding spaces are trimmed. The all-blank binding yields no result entry, which is why
  // there are four results for five bindings. "Control+Alt+1" reads as the same combination as the
  // trimmed word binding, and Hyper is not a known key.
  const Json results = apply({{"word", " CmdOrCtrl+Alt+Digit1 "},
                              {"pdf", "CmdOrCtrl+Alt+Digit2"},
                              {"image", "  "},
                              {"excel", "Control+Alt+1"},
                              {"md", "Ctrl+Hyper+M"}});
  const std::string taken = "BadAccess: the combination is grabbed by another client";
  const std::string unreadable = "unknown key `Hyper` in accelerator `Ctrl+Hyper+M`";
  EXPECT_EQ(results, Json::array({result("word", "CmdOrCtrl+Alt+Digit1"),
                                  result("pdf", "CmdOrCtrl+Alt+Digit2", taken.c_str()),
                                  result("excel", "Control+Alt+1", kHotkeyAlreadyRegistered),
                                  result("md", "Ctrl+Hyper+M", unreadable.c_str())}));
  // Each failure is logged in binding order, and the count line counts only the one success.
  EXPECT_EQ(h.log.lines(),
            (std::vector<std::string>{
                "[shortcut] 注册 CmdOrCtrl+Alt+Digit2 失败（多为被其他应用占用）: " + taken,
                "[shortcut] 注册 Control+Alt+1 失败（多为被其他应用占用）: " +
                    std::string(kHotkeyAlreadyRegistered),
                "[shortcut] 键位 Ctrl+Hyper+M 无法解析: " + unreadable,
                "[shortcut] 已注册 1 个转换热键"}));
  EXPECT_EQ(*h.state.convert_shortcuts.get(),
            (std::map<std::string, std::string>{{"Control+Alt+Digit1", "word"}}));
}

// A second apply unregisters all five earlier keys, so only its own combination stays registered
// and mapped.
TEST_F(ConvertShortcutsTest, EachApplyReplacesTheWholeSet) {
  apply(kDefaults);
  apply({{"pdf", "Alt+Shift+KeyP"}});
  EXPECT_EQ(h.fake.hotkeys->registered,
            (std::vector{KeyCombo{KeyCombo::Alt | KeyCombo::Shift, "KeyP"}}));
  EXPECT_EQ(h.state.convert_shortcuts.get()->size(), 1u);
}

// The unregister error becomes the command's answer, and the map keeps the five defaults.
TEST_F(ConvertShortcutsTest, AFailedUnregisterFailsTheCommandAndChangesNothing) {
  apply(kDefaults);
  h.fake.hotkeys->fail_unregister = "X server gone";
  auto answer = apply_convert_shortcuts(h.services, {{"word", "Alt+KeyW"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "X server gone");
  EXPECT_EQ(h.state.convert_shortcuts.get()->size(), 5u);
}

TEST_F(ConvertShortcutsTest, APressBringsThePanelThenSendsTheFormat) {
  apply(kDefaults);
  // Drains the events left by the apply, so only the press events are checked.
  h.take_events();
  on_convert_shortcut_pressed(h.services, ctrl_alt("Digit3"));
  EXPECT_EQ(h.labels_created(), std::vector<std::string>{kConvertPanel});
  EXPECT_EQ(h.take_events(), std::vector{FeatureHarness::event("convert-shortcut", "image")});

  // A hidden, minimised panel comes back for the next press.
  auto panel = h.fake.windows->window(kConvertPanel);
  // Hides and minimises the panel, as a user would between presses.
  panel->visible = false;
  panel->minimized = true;
  on_convert_shortcut_pressed(h.services, ctrl_alt("Digit1"));
  EXPECT_TRUE(panel->visible);
  EXPECT_FALSE(panel->minimized);
  EXPECT_EQ(h.take_events(), std::vector{FeatureHarness::event("convert-shortcut", "word")});
}

TEST_F(ConvertShortcutsTest, UnknownCombinationsAndAFailedHolderDoNothing) {
  apply(kDefaults);
  h.take_events();
  // Digit9 is bound to nothing, and after poison() the lookup fails; neither press creates a
  // window or sends an event.
  on_convert_shortcut_pressed(h.services, ctrl_alt("Digit9"));
  h.state.convert_shortcuts.poison();
  on_convert_shortcut_pressed(h.services, ctrl_alt("Digit1"));
  EXPECT_TRUE(h.take_events().empty());
  EXPECT_TRUE(h.labels_created().empty());
}

TEST_F(ConvertShortcutsTest, TheCommandReadsBindingsAndThePagesCannotGrabKeys) {
  CommandRegistry commands{PermissionSet::built_in()};
  register_shortcut_commands(commands, h.services);
  std::vector<Result<Json>> answers;
  auto call = [&](const char* name, Json args) {
    // Every call comes from the convert-panel window.
    commands.dispatch(name, Args(name, std::move(args)), {"convert-panel"},
                      [&](Result<Json> r) { answers.push_back(std::move(r)); });
  };
  call("apply_convert_shortcuts",
       {{"bindings", {{{"format", "word"}, {"accelerator", "CmdOrCtrl+Alt+Digit1"}}}}});
  // A binding without an accelerator is refused while its arguments are read, before anything is
  // registered.
  call("apply_convert_shortcuts", {{"bindings", {{{"format", "word"}}}}});
  // The page may not reach the global shortcut facility directly.
  call("global_shortcut.register", {{"shortcut", "Ctrl+K"}});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].value().size(), 1u);
  EXPECT_NE(answers[1].error().find("missing field `accelerator`"), std::string::npos);
  EXPECT_NE(answers[2].error().find("not allowed"), std::string::npos);
  // Only the first call's binding was registered.
  EXPECT_EQ(h.fake.hotkeys->registered.size(), 1u);
}

struct AcceleratorCase {
  const char* text;
  std::optional<KeyCombo> expected;
};

class ParseAccelerator : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(ParseAccelerator, ReadsTokensAndAliases) {
  const auto parsed = parse_accelerator(GetParam().text);
  // A case without an expected combination must fail to parse.
  if (GetParam().expected) {
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value(), *GetParam().expected);
  } else {
    EXPECT_FALSE(parsed) << GetParam().text;
  }
}

// Accepted cases are case-insensitive names, a bare "1" for Digit1, Option and Esc as aliases, and
// a key with no modifier. Refused cases are F25, modifiers only, an empty token, two keys, Digit10
// and empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAccelerator,
    ::testing::Values(
        AcceleratorCase{"CmdOrCtrl+Alt+Digit1", ctrl_alt("Digit1")},
        AcceleratorCase{"control+ALT+1", ctrl_alt("Digit1")},
        AcceleratorCase{"Super+Shift+KeyZ", KeyCombo{KeyCombo::Super | KeyCombo::Shift, "KeyZ"}},
        AcceleratorCase{"CmdOrCtrl+Alt+Numpad7", ctrl_alt("Numpad7")},
        AcceleratorCase{"Ctrl+F12", KeyCombo{KeyCombo::Control, "F12"}},
        AcceleratorCase{"Option+Esc", KeyCombo{KeyCombo::Alt, "Escape"}},
        AcceleratorCase{"F5", KeyCombo{0, "F5"}}, AcceleratorCase{"Ctrl+F25", std::nullopt},
        AcceleratorCase{"Ctrl+Alt", std::nullopt}, AcceleratorCase{"Ctrl++A", std::nullopt},
        AcceleratorCase{"Ctrl+A+B", std::nullopt}, AcceleratorCase{"Ctrl+Digit10", std::nullopt},
        AcceleratorCase{"", std::nullopt}));

// Modifiers come out ordered Control, Alt, Shift, and a lowercase "a" becomes KeyA.
TEST(CanonicalAccelerator, OneSpellingPerCombination) {
  EXPECT_EQ(canonical_accelerator(parse_accelerator("Shift+Alt+CmdOrCtrl+a").value()),
            "Control+Alt+Shift+KeyA");
}

}  // namespace
}  // namespace quorv
