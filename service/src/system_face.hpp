#pragma once
// Where an installed face lives, as the headless browser would find it (fontconfig).
#include <string>

#include "lean_face.hpp"

namespace quorv::service {

struct SystemFace {
  FaceLocation location;
  std::string error;  // set when the family is not installed in that weight
  bool ok() const { return error.empty(); }
};

// The installed face of `family` (exactly that family, not a substitute) in regular or bold.
SystemFace find_system_face(const std::string& family, bool bold);

}  // namespace quorv::service
