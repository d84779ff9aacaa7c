// Global shortcuts through RegisterHotKey.
#include <gtest/gtest.h>

#include "platform/win32/win32_platform_parts.hpp"

namespace quorv::win32 {
namespace {

const KeyCombo kCtrlAlt1{KeyCombo::Control | KeyCombo::Alt, "Digit1"};
const KeyCombo kCtrlAltF9{KeyCombo::Control | KeyCombo::Alt, "F9"};

TEST(Win32Hotkeys, ACombinationRegisteredTwiceByTheProgramIsRefused) {
  const auto hotkeys = make_hotkeys();
  ASSERT_TRUE(hotkeys->register_combo(kCtrlAlt1));
  const auto again = hotkeys->register_combo(kCtrlAlt1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kHotkeyAlreadyRegistered);
  // Once everything is given back, the same combination can be registered again.
  ASSERT_TRUE(hotkeys->unregister_all());
  EXPECT_TRUE(hotkeys->register_combo(kCtrlAlt1));
}

TEST(Win32Hotkeys, ACombinationHeldByAnotherRegistrarFailsWithTheSystemsText) {
  const auto holder = make_hotkeys();
  ASSERT_TRUE(holder->register_combo(kCtrlAltF9));
  const auto other = make_hotkeys();
  const auto taken = other->register_combo(kCtrlAltF9);
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error(), kHotkeyAlreadyRegistered);
  EXPECT_FALSE(taken.error().empty());
  // The holder letting go frees it for the other.
  ASSERT_TRUE(holder->unregister_all());
  EXPECT_TRUE(other->register_combo(kCtrlAltF9));
}

TEST(Win32Hotkeys, AKeyWithoutAVirtualKeyCodeIsRefused) {
  const auto refused = make_hotkeys()->register_combo({KeyCombo::Control, "MediaPlayPause"});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("MediaPlayPause"), std::string::npos);
}

}  // namespace
}  // namespace quorv::win32
