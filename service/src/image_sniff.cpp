/*
 * Tells an image's type from its first bytes alone: the known signatures are checked in turn and
 * the first match gives the MIME type and file extension, anything else nothing.
 */
#include "image_sniff.hpp"

namespace quorv::service {

std::optional<ImageKind> sniff_image(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n"sv) {
    return ImageKind{"image/png", "png"};
  }
  if (bytes.size() >= 4 && bytes.substr(0, 3) == "\xFF\xD8\xFF"sv) {
    return ImageKind{"image/jpeg", "jpg"};
  }
  if (bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a"sv || bytes.substr(0, 6) == "GIF89a"sv)) {
    return ImageKind{"image/gif", "gif"};
  }
  return std::nullopt;
}

}  // namespace quorv::service
