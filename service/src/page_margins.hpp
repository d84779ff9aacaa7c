#pragma once
// Page margins of a document on A4 paper, in millimetres; the defaults are Word's own.

namespace quorv::service {

struct PageMargins {
  double top = 25.4;
  double bottom = 25.4;
  double left = 31.8;
  double right = 31.8;
  bool operator==(const PageMargins&) const = default;
};

}  // namespace quorv::service
