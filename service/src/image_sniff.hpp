#pragma once
// Recognises JPEG, PNG and GIF by their content, not by the name or type a client claims.
#include <optional>
#include <string>
#include <string_view>

namespace quorv::service {

struct ImageKind {
  std::string mime;
  std::string extension;
};

std::optional<ImageKind> sniff_image(std::string_view bytes);

}  // namespace quorv::service
