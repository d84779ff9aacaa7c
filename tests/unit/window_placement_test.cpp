/*
 * Checks the placement arithmetic using hand-built monitors, with no platform involved.
 * float_notify_corner picks a monitor by the pointer, else the primary. It places a box of the
 * given logical size at the bottom-right of that monitor's work area, 16 logical units in from
 * both edges, and answers in logical coordinates; with no monitor at all it answers (100, 100).
 * clamp_to_work_area moves a physical rectangle back inside a work area, with the margin scaled by
 * the monitor's factor and arithmetic that saturates near the int32 limits. The rounding helpers
 * and monitor_for_point are checked on their own.
 */
#include "core/window_placement.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorv {
namespace {

// Builds a monitor named m whose work area is given separately, so the work area can be smaller
// than the full area.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale,
                PhysicalRect work) {
  return Monitor{"m", PhysicalRect{x, y, w, h}, work, scale};
}

TEST(FloatNotifyCorner, UsesTheMonitorUnderThePointer) {
  const Monitor primary = monitor(0, 0, 1920, 1080, 1.0, {0, 0, 1920, 1040});
  const Monitor secondary = monitor(1920, 0, 2560, 1440, 1.5, {1920, 0, 2560, 1400});
  // The pointer at x 2500 lies in the secondary screen, which spans 1920 to 4480, so that screen's
  // work area is used even though a primary is passed.
  const auto p =
      float_notify_corner(360, 76, {primary, secondary}, primary, PhysicalPosition{2500, 300});
  // The answer is logical: the right edge 4480 / 1.5 ≈ 2986.7, minus the width 360 and the margin
  // 16, is about 2610.7.
  EXPECT_DOUBLE_EQ(p.x, 1920 / 1.5 + 2560 / 1.5 - 360 - 16);
  // 1400 / 1.5 ≈ 933.3, minus 76 and 16, is about 841.3.
  EXPECT_DOUBLE_EQ(p.y, 1400 / 1.5 - 76 - 16);
}

TEST(FloatNotifyCorner, FallsBackToPrimaryThenToAFixedPoint) {
  const Monitor primary = monitor(0, 0, 1920, 1080, 1.0, {0, 0, 1920, 1040});
  // Pointer unreadable, and pointer on no monitor: the primary monitor.
  for (const Result<PhysicalPosition>& pointer :
       {Result<PhysicalPosition>(fail("no pointer")),
        Result<PhysicalPosition>(PhysicalPosition{-5000, 0})}) {
    const auto p = float_notify_corner(360, 76, {primary}, primary, pointer);
    // The primary is at scale 1: 1920 - 360 - 16 = 1544 and 1040 - 76 - 16 = 948.
    EXPECT_DOUBLE_EQ(p.x, 1920 - 360 - 16);
    EXPECT_DOUBLE_EQ(p.y, 1040 - 76 - 16);
  }
  // With neither monitors nor a primary, the answer is (100, 100) whatever the pointer says.
  const auto none = float_notify_corner(360, 76, {}, std::nullopt, PhysicalPosition{0, 0});
  EXPECT_DOUBLE_EQ(none.x, 100);
  EXPECT_DOUBLE_EQ(none.y, 100);
}

// One request: the work area (also used as the full area), its scale, the requested physical
// position and size, and the position expected back.
struct ClampCase {
  const char* name;
  PhysicalRect work;
  double scale;
  std::int32_t x, y;
  std::uint32_t w, h;
  PhysicalPosition expected;
};

class ClampToWorkArea : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampToWorkArea, KeepsTheWindowInsideWithTheMargin) {
  const auto& c = GetParam();
  const Monitor m{"m", c.work, c.work, c.scale};
  // clamp_to_work_area answers with a position only; the window keeps its size.
  EXPECT_EQ(clamp_to_work_area(c.x, c.y, c.w, c.h, m), c.expected) << c.name;
}

constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
constexpr auto kMin = std::numeric_limits<std::int32_t>::min();

// The margin is 16 at scale 1 and 24 at scale 1.5. In the right-edge case, 1620 + 420 = 2040
// passes 1920, so x = 1920 - 420 - 16 = 1484. A work area narrower than the window pins it to the
// left and top plus the margin, giving (116, 216). A size of 4294967295 saturates to (16, 16).
// Near kMax the right edge saturates, so x = kMax - 10 - 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClampToWorkArea,
    ::testing::Values(
        ClampCase{"inside stays", {0, 0, 1920, 1040}, 1.0, 500, 400, 360, 76, {500, 400}},
        ClampCase{"pushed left off the right edge",
                  {0, 0, 1920, 1040},
                  1.0,
                  1620,
                  400,
                  420,
                  184,
                  {1920 - 420 - 16, 400}},
        ClampCase{
            "pushed down off the top-left", {0, 0, 1920, 1040}, 1.0, -50, -50, 360, 76, {16, 16}},
        ClampCase{"margin scales and rounds half away",
                  {1920, 0, 2560, 1400},
                  1.5,
                  5000,
                  5000,
                  540,
                  114,
                  {1920 + 2560 - 540 - 24, 1400 - 114 - 24}},
        ClampCase{"monitor left of the primary",
                  {-1920, 0, 1920, 1040},
                  1.0,
                  -1200,
                  300,
                  360,
                  76,
                  {-1200, 300}},
        ClampCase{"work area smaller than the window",
                  {100, 200, 300, 50},
                  1.0,
                  900,
                  900,
                  360,
                  76,
                  {116, 216}},
        ClampCase{"huge window saturates instead of wrapping",
                  {0, 0, 1920, 1040},
                  1.0,
                  10,
                  10,
                  4294967295u,
                  4294967295u,
                  {16, 16}},
        ClampCase{"work area at the top of the range",
                  {kMax - 100, kMax - 100, 4000, 4000},
                  1.0,
                  kMax,
                  kMax,
                  10,
                  10,
                  {kMax - 26, kMax - 26}},
        ClampCase{"extreme request near the bottom of the range",
                  {kMin, kMin, 1000, 1000},
                  1.0,
                  kMin,
                  kMin,
                  10,
                  10,
                  {kMin + 16, kMin + 16}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(RoundingHelpers, SaturateAndRoundHalfAwayFromZero) {
  EXPECT_EQ(round_saturating_i32(2.5), 3);
  EXPECT_EQ(round_saturating_i32(-2.5), -3);
  EXPECT_EQ(round_saturating_i32(1e12), kMax);
  EXPECT_EQ(round_saturating_i32(-1e12), kMin);
  // to_physical_length multiplies by the scale and rounds, so 420 × 1.5 = 630. It then clamps to
  // the uint32 range, which turns negatives into 0.
  EXPECT_EQ(to_physical_length(420, 1.5), 630u);
  EXPECT_EQ(to_physical_length(-5, 1.0), 0u);
  EXPECT_EQ(to_physical_length(1e12, 1.0), 4294967295u);
}

TEST(MonitorForPoint, PrefersContainingThenWindowThenPrimary) {
  const Monitor a = monitor(0, 0, 100, 100, 1.0, {0, 0, 100, 100});
  const Monitor b = monitor(100, 0, 100, 100, 2.0, {100, 0, 100, 100});
  // (150, 10) lies in b, so b wins although a is passed as both fallbacks.
  EXPECT_EQ(monitor_for_point({150, 10}, {a, b}, a, a)->scale_factor, 2.0);
  // (900, 10) is on no monitor, so the third argument, b, is used.
  EXPECT_EQ(monitor_for_point({900, 10}, {a, b}, b, a)->scale_factor, 2.0);
  // Without a third argument, the fourth, a, is used.
  EXPECT_EQ(monitor_for_point({900, 10}, {a, b}, std::nullopt, a)->scale_factor, 1.0);
  // No monitors and no fallbacks give an empty optional.
  EXPECT_FALSE(monitor_for_point({900, 10}, {}, std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace quorv
