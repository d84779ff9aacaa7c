/*
 * Loads every file of the built print page into memory as a MIME type plus base64 body, keyed by
 * its path under the folder, and maps print-origin addresses back to those entries. load refuses a
 * folder without index.html, one over the size cap, or one with an unreadable file, and puts the
 * reason in error. find is only a lookup in the loaded map.
 */
#include "print_page_bundle.hpp"

#include "crypto.hpp"
#include "read_file.hpp"

namespace quorv::service {
namespace fs = std::filesystem;

namespace {

// 64 MiB (67,108,864 bytes) summed over all regular files; checked as each file is counted, so
// reading stops at the first file that goes past it.
constexpr std::uintmax_t kMaxBundleBytes = 64u << 20;

std::string mime_of(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".json") return "application/json";
  // Any other extension is served as application/octet-stream.
  return "application/octet-stream";
}

}  // namespace

std::optional<PrintPageBundle> PrintPageBundle::load(const fs::path& dir, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(dir / "index.html", ec)) {
    error = "the print page is missing (no index.html in " + dir.string() + ")";
    return std::nullopt;
  }
  PrintPageBundle bundle;
  std::uintmax_t total = 0;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    total += it->file_size(ec);
    if (total > kMaxBundleBytes) {
      error = "the print page in " + dir.string() + " is larger than 64 MB";
      return std::nullopt;
    }
    const auto bytes = read_all(it->path());
    if (!bytes) {
      error = "cannot read " + it->path().string();
      return std::nullopt;
    }
    // Keys use forward slashes and a leading "/": dir/assets/app.js becomes "/assets/app.js", the
    // form find looks up.
    const std::string key = "/" + fs::relative(it->path(), dir).generic_string();
    bundle.files_[key] = File{mime_of(it->path()), base64_encode(*bytes)};
  }
  if (ec) {
    error = "cannot list " + dir.string() + ": " + ec.message();
    return std::nullopt;
  }
  return bundle;
}

const PrintPageBundle::File* PrintPageBundle::find(std::string_view url) const {
  if (!url.starts_with(kPrintOrigin)) return nullptr;
  std::string_view path = url.substr(kPrintOrigin.size());
  // Query and fragment are dropped, and a bare origin or "/" means the index: kPrintOrigin +
  // "/?x=1" finds "/index.html".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace quorv::service
