#pragma once
// Positions and sizes as the window system speaks them. Logical pixels are device-independent
// (1.0 at 96 dots per inch); physical pixels are the monitor's own.
#include <cstdint>
#include <string>

namespace quorv {

struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool contains(PhysicalPosition p) const {
    const std::int64_t dx = std::int64_t{p.x} - x;
    const std::int64_t dy = std::int64_t{p.y} - y;
    return dx >= 0 && dy >= 0 && dx < std::int64_t{width} && dy < std::int64_t{height};
  }
  bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalRect area;       // the whole monitor
  PhysicalRect work_area;  // the monitor without panels and taskbars
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

}  // namespace quorv
