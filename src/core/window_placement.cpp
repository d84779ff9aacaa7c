/*
 * Computes window positions for the float notification. It provides rounding and saturating
 * conversions between logical and physical pixels, the bottom-right corner of a chosen monitor's
 * work area, clamping a physical position into a work area with a margin, and the monitor that
 * owns a point. The integer conversions and sums saturate at their range limits, so odd monitor
 * geometry yields an edge value instead of a wrapped one.
 */
#include "core/window_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorv {
namespace {

constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp(v, kMin32, kMax32));
}

}  // namespace

std::int32_t round_saturating_i32(double v) {
  // NaN has no integer value, so it maps to 0 before the cast is reached.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // halves away from zero
  if (r <= static_cast<double>(kMin32)) return static_cast<std::int32_t>(kMin32);
  if (r >= static_cast<double>(kMax32)) return static_cast<std::int32_t>(kMax32);
  return static_cast<std::int32_t>(r);
}

std::uint32_t to_physical_length(double logical, double scale) {
  const double r = std::round(logical * scale);
  // The negated test also sends NaN, from a NaN or infinite product, and negatives to 0.
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
  // b is at most ±2^32, so the 64-bit sum cannot overflow.
  return saturate(std::int64_t{a} + b);
}

LogicalPosition corner_of(const Monitor& monitor, double width, double height) {
  const auto& w = monitor.work_area;
  // A non-positive scale factor is treated as 1 so the division cannot fail or flip signs. With
  // work area x=0, width=3840, scale 2 and width 360, x = 0 + 1920 − 360 − 16 = 1544.
  const double s = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  return {w.x / s + w.width / s - width - kFloatMargin,
          w.y / s + w.height / s - height - kFloatMargin};
}

LogicalPosition float_notify_corner(double width, double height,
                                    const std::vector<Monitor>& monitors,
                                    const std::optional<Monitor>& primary,
                                    const Result<PhysicalPosition>& pointer) {
  const Monitor* chosen = nullptr;
  if (pointer) {
    for (const auto& m : monitors) {
      if (m.area.contains(pointer.value())) {
        chosen = &m;
        break;
      }
    }
  }
  if (!chosen && primary) chosen = &*primary;
  if (!chosen) return kNoMonitorPosition;
  return corner_of(*chosen, width, height);
}

PhysicalPosition clamp_to_work_area(std::int32_t x, std::int32_t y, std::uint32_t width_px,
                                    std::uint32_t height_px, const Monitor& monitor) {
  const auto& w = monitor.work_area;
  // The margin is logical, so it is scaled into physical pixels; at scale 1.5 it becomes 24.
  const std::int32_t m = round_saturating_i32(kFloatMargin * monitor.scale_factor);
  // All sums and differences saturate at the 32-bit limits instead of wrapping.
  const std::int32_t right = saturating_add(w.x, std::int64_t{w.width});
  const std::int32_t bottom = saturating_add(w.y, std::int64_t{w.height});
  std::int32_t max_x =
      saturating_add(saturating_add(right, -std::int64_t{width_px}), -std::int64_t{m});
  std::int32_t max_y =
      saturating_add(saturating_add(bottom, -std::int64_t{height_px}), -std::int64_t{m});
  const std::int32_t min_x = saturating_add(w.x, m);
  const std::int32_t min_y = saturating_add(w.y, m);
  // A window plus its margin can be wider than the work area, leaving max below min; raising max
  // to min pins the window at the top-left plus margin. With work area x=0, width 300, window 360
  // and margin 16: max_x = 300 − 360 − 16 = −76, min_x = 16, so x becomes 16.
  if (max_x < min_x) max_x = min_x;
  if (max_y < min_y) max_y = min_y;
  return {std::min(std::max(x, min_x), max_x), std::min(std::max(y, min_y), max_y)};
}

std::optional<Monitor> monitor_for_point(PhysicalPosition point,
                                         const std::vector<Monitor>& monitors,
                                         const std::optional<Monitor>& window_monitor,
                                         const std::optional<Monitor>& primary) {
  for (const auto& m : monitors) {
    if (m.area.contains(point)) return m;
  }
  if (window_monitor) return window_monitor;
  return primary;
}

}  // namespace quorv
