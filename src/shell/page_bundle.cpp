/*
 * Serves files of the embedded bundle. load strips the query, the fragment and leading slashes
 * from the requested path, finds the matching entry by linear search, and Brotli-decompresses it
 * into a buffer of the recorded size, with a MIME type taken from mime_type_for. A missing entry,
 * a failed decode or a size other than the recorded one yields nothing.
 */
#include "shell/page_bundle.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quorv {

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The last dot anywhere in the path is used, so "Logo.PNG" gives image/png, while "dir.v2/file"
  // gives ".v2/file", which matches nothing.
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return std::string(type);
    }
  }
  // A path without a dot or with an unknown extension is served as raw bytes.
  return "application/octet-stream";
}

std::optional<PageAsset> PageBundle::load(std::string_view request_path) const {
  // "/assets/x.js?v=1" becomes "assets/x.js".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // "/" and "" both mean the bundle's index page.
  if (path.empty()) path = "index.html";
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const BundleEntry& e) { return e.path == path; });
  if (it == entries_.end()) return std::nullopt;

  PageAsset asset;
  asset.mime_type = mime_type_for(path);
  // The buffer's size is the decoder's capacity. A stream that decodes to more does not succeed,
  // and one that decodes to less fails the size check.
  asset.body.resize(it->size);
  std::size_t decoded = it->size;
  const auto status = BrotliDecoderDecompress(
      it->compressed.size(), reinterpret_cast<const uint8_t*>(it->compressed.data()), &decoded,
      reinterpret_cast<uint8_t*>(asset.body.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
  return asset;
}

}  // namespace quorv
