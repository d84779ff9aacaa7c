#pragma once
// Where the float notification goes: the bottom-right corner of a work area, and the rule that
// keeps a window inside a work area with a margin. Pure functions of the monitor layout.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.hpp"
#include "base/result.hpp"

namespace quorv {

inline constexpr double kFloatMargin = 16.0;
inline constexpr LogicalSize kFloatCollapsed{360, 76};
inline constexpr LogicalSize kFloatExpanded{420, 184};
inline constexpr LogicalPosition kNoMonitorPosition{100, 100};

// round(v) with halves away from zero, saturated to the 32-bit range.
std::int32_t round_saturating_i32(double v);
// round(size × scale) saturated to 0 … 4294967295.
std::uint32_t to_physical_length(double logical, double scale);
std::int32_t saturating_add(std::int32_t a, std::int64_t b);

// Logical position of a window of the given logical size in the bottom-right corner of the monitor
// under the pointer (else the primary monitor); (100, 100) when there is none.
LogicalPosition float_notify_corner(double width, double height,
                                    const std::vector<Monitor>& monitors,
                                    const std::optional<Monitor>& primary,
                                    const Result<PhysicalPosition>& pointer);

// Bottom-right corner of one monitor's work area.
LogicalPosition corner_of(const Monitor& monitor, double width, double height);

// Physical position that keeps a window of width_px × height_px inside the monitor's work area with
// the margin; a work area too small for it gets the top-left corner plus the margin.
PhysicalPosition clamp_to_work_area(std::int32_t x, std::int32_t y, std::uint32_t width_px,
                                    std::uint32_t height_px, const Monitor& monitor);

// The monitor for a point: the one holding it, else the one the window is on, else the primary one.
std::optional<Monitor> monitor_for_point(PhysicalPosition point,
                                         const std::vector<Monitor>& monitors,
                                         const std::optional<Monitor>& window_monitor,
                                         const std::optional<Monitor>& primary);

}  // namespace quorv
