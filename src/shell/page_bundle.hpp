#pragma once
// The page bundle embedded in the executable: each file stored Brotli-compressed, decompressed when
// a web view asks for it.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/window_system.hpp"

namespace quorv {

struct BundleEntry {
  std::string_view path;        // relative to the bundle root, "/"-separated: "assets/index-x.js"
  std::string_view compressed;  // Brotli stream
  std::size_t size;             // decompressed size
};

// Generated at build time from the Vite output; linked into the program only.
std::span<const BundleEntry> embedded_page_bundle();

std::string mime_type_for(std::string_view path);

class PageBundle {
 public:
  explicit PageBundle(std::span<const BundleEntry> entries) : entries_(entries) {}
  // A path as the web view asks for it ("/index.html", "/assets/x.js?v=1"); "/" is "index.html".
  std::optional<PageAsset> load(std::string_view request_path) const;
  std::size_t file_count() const { return entries_.size(); }

 private:
  std::span<const BundleEntry> entries_;
};

}  // namespace quorv
