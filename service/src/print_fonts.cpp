/*
 * Makes the lean print faces on one background thread and answers the print page's font requests
 * from them. prepare starts a single worker running make_all. For each spec, make_one locates the
 * installed face and reuses a cached copy whose name hashes the source file and recipe; otherwise
 * it makes the face and writes it whole into the cache folder, or holds it as base64 in memory.
 * make_all publishes the statuses, faces and settled flag together under the mutex, so find
 * answers nothing until every face is made or has failed, and wait blocks on that same flag.
 */
#include "print_fonts.hpp"

#include <fstream>
#include <iostream>

#include "crypto.hpp"
#include "read_file.hpp"

namespace quorv::service {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Changes whenever make_lean_face makes different faces, so older cached copies are not used.
constexpr std::string_view kRecipe = "lean-face 2: gb2312 han, no hangul, horizontal features";
constexpr std::string_view kFontsPath = "/fonts/";

// Takes the part of a font address after the print origin and "/fonts/", cut at the first '?' or
// '#': kPrintOrigin + "/fonts/a.otf?v=2" gives "a.otf". Any other address gives an empty name,
// which matches no face.
std::string_view file_name_of(std::string_view url) {
  if (!PrintFonts::is_font_url(url)) return {};
  std::string_view name = url.substr(kPrintOrigin.size() + kFontsPath.size());
  return name.substr(0, name.find_first_of("?#"));
}

// The cached copy's name: the face and everything it was made from (file, size, time, index and
// recipe), so an updated system font or a new recipe makes a new copy.
std::string cache_name(const LeanFaceSpec& spec, const FaceLocation& source) {
  std::error_code ec;
  const auto size = fs::file_size(source.file, ec);
  const auto changed = fs::last_write_time(source.file, ec).time_since_epoch().count();
  // The key joins recipe, path, size, write time and face index with newlines; only the first 16
  // hex digits of its SHA-256 go into the name, giving for example "noto-sans-cjk-sc-bold-" plus
  // 16 hex digits plus ".otf".
  const std::string key = std::string(kRecipe) + "\n" + source.file.string() + "\n" +
                          std::to_string(size) + "\n" + std::to_string(changed) + "\n" +
                          std::to_string(source.index);
  const fs::path name(spec.file_name);
  return name.stem().string() + "-" + sha256_hex(key).substr(0, 16) + name.extension().string();
}

// Removes the copies of this face made from anything else (an older font or recipe).
void remove_stale_copies(const fs::path& dir, const LeanFaceSpec& spec, const std::string& keep) {
  const std::string prefix = fs::path(spec.file_name).stem().string() + "-";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Only names with this face's stem prefix and exactly the kept name's length are removed, so
    // other faces' copies and the longer ".part-" files being written are left alone.
    if (name != keep && name.starts_with(prefix) && name.size() == keep.size()) {
      fs::remove(entry.path(), ec);
    }
  }
}

// Written beside its final name and renamed once whole, so a crash leaves no half copy behind.
bool write_whole(const fs::path& target, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // The random suffix gives each write its own part file beside the target.
  const fs::path part = target.string() + ".part-" + random_hex(4);
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed write leaves the stream failed, so the flush check catches it; the partial file is
    // removed and nothing is renamed.
    if (!out.flush()) {
      fs::remove(part, ec);
      return false;
    }
  }
  fs::rename(part, target, ec);
  // A failed rename also removes the part file; the result is whether the rename succeeded.
  if (ec) fs::remove(part, ec);
  return !ec;
}

}  // namespace

// make_all works through these in this order; each family has one regular and one bold entry.
std::vector<LeanFaceSpec> print_page_faces() {
  return {
      {"noto-sans-cjk-sc-regular.otf", "Noto Sans CJK SC", false},
      {"noto-sans-cjk-sc-bold.otf", "Noto Sans CJK SC", true},
      {"noto-serif-cjk-sc-regular.otf", "Noto Serif CJK SC", false},
      {"noto-serif-cjk-sc-bold.otf", "Noto Serif CJK SC", true},
      {"noto-sans-mono-cjk-sc-regular.otf", "Noto Sans Mono CJK SC", false},
      {"noto-sans-mono-cjk-sc-bold.otf", "Noto Sans Mono CJK SC", true},
  };
}

PrintFonts::PrintFonts(PrintFontSettings settings) : settings_(std::move(settings)) {}

PrintFonts::~PrintFonts() {
  // Joining keeps make_all from touching members of a destroyed object; this can block until the
  // last face is made.
  if (worker_.joinable()) worker_.join();
}

void PrintFonts::prepare() {
  std::lock_guard lock(mutex_);
  // Only the first call acts; later calls, including those made by wait, return at once.
  if (started_) return;
  started_ = true;
  // With lean faces off nothing is made: faces_ stays empty, so every find answers nothing, and
  // wait returns true at once.
  if (!settings_.lean) {
    settled_ = true;
    return;
  }
  worker_ = std::thread([this] { make_all(); });
}

bool PrintFonts::wait(Clock::time_point deadline) {
  prepare();
  std::unique_lock lock(mutex_);
  // Returns the flag itself, so a deadline that passes before make_all finishes gives false while
  // the worker carries on.
  return settled_cv_.wait_until(lock, deadline, [this] { return settled_; });
}

bool PrintFonts::is_font_url(std::string_view url) {
  // The two checks together require "/fonts/" to follow the origin directly.
  return url.starts_with(kPrintOrigin) && url.substr(kPrintOrigin.size()).starts_with(kFontsPath);
}

std::optional<PrintPageBundle::File> PrintFonts::find(std::string_view url) const {
  const std::string_view name = file_name_of(url);
  HeldFace held;
  {
    std::lock_guard lock(mutex_);
    // Until make_all publishes, every face answers nothing, even one already made.
    if (!settled_) return std::nullopt;
    const auto it = faces_.find(name);
    if (it == faces_.end()) return std::nullopt;
    // The entry is copied so that the disk read below runs without holding the mutex.
    held = it->second;
  }
  PrintPageBundle::File file{"font/otf", std::move(held.base64)};
  if (!held.cached.empty()) {
    // Read again for each page (one per 50 documents) rather than held for the service's life.
    const auto bytes = read_all(held.cached);
    // A cached copy that has vanished or been emptied since it was made is reported and not
    // served, and this request is not counted.
    if (!bytes || bytes->empty()) {
      std::cerr << "[print] the lean face " << held.cached.string() << " is gone\n";
      return std::nullopt;
    }
    file.base64 = base64_encode(*bytes);
  }
  std::lock_guard lock(mutex_);
  // Counted only for answers actually returned; the lock is taken again because concurrent finds
  // share answered_.
  ++answered_[std::string(name)];
  return file;
}

int PrintFonts::requests_answered(const std::string& file_name) const {
  std::lock_guard lock(mutex_);
  const auto it = answered_.find(file_name);
  // A name never asked for gives 0.
  return it == answered_.end() ? 0 : it->second;
}

std::vector<LeanFaceStatus> PrintFonts::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void PrintFonts::make_all() {
  std::vector<LeanFaceStatus> status;
  // Built without the lock and swapped in at the end, so readers never see a partly made set.
  std::map<std::string, HeldFace, std::less<>> faces;
  for (const auto& spec : settings_.faces) {
    const auto started = Clock::now();
    HeldFace held;
    std::size_t size = 0;
    LeanFaceStatus face = make_one(spec, held, size);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count() /
        1000.0;
    if (face.ready) {
      // Faces read back from the cache are not logged; only fresh makes and failures are.
      if (!face.from_cache) {
        std::cerr << "[print] made the lean face " << spec.file_name << " (" << size / 1024
                  << " KB) in " << std::to_string(seconds).substr(0, 4) << " s\n";
      }
      // Only ready faces go into the map; a failed one is left out, and its status keeps the
      // reason.
      faces.emplace(spec.file_name, std::move(held));
    } else {
      std::cerr << "[print] no lean face " << spec.file_name << " (" << face.error
                << "); documents use the system face, more slowly\n";
    }
    status.push_back(std::move(face));
  }
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
  faces_ = std::move(faces);
  // Status, faces and the flag change together under one lock, then every waiter is woken.
  settled_ = true;
  settled_cv_.notify_all();
}

LeanFaceStatus PrintFonts::make_one(const LeanFaceSpec& spec, HeldFace& held,
                                    std::size_t& size) const {
  // Starts as neither ready nor from the cache; each early return below leaves it so, with the
  // reason in error.
  LeanFaceStatus status{spec.file_name, false, false, {}};
  const SystemFace source = settings_.locate(spec.family, spec.bold);
  if (!source.ok()) {
    status.error = source.error;
    return status;
  }
  fs::path cached;
  // An empty cache folder skips both the read and the write, so the face is made on every start
  // and held in memory.
  if (!settings_.cache_dir.empty()) {
    cached = settings_.cache_dir / cache_name(spec, source.location);
    // A cached file is used only if is_font accepts its bytes; otherwise the face is made again
    // and, on success, written over it.
    if (auto bytes = read_all(cached); bytes && is_font(*bytes)) {
      held.cached = cached;
      size = bytes->size();
      status.ready = status.from_cache = true;
      return status;
    }
  }
  const LeanFace lean = make_lean_face(source.location);
  if (!lean.ok()) {
    status.error = lean.error;
    return status;
  }
  size = lean.bytes.size();
  // Stale copies are removed only after the new one is fully written, so a failed write keeps
  // whatever was there before.
  if (!cached.empty() && write_whole(cached, lean.bytes)) {
    remove_stale_copies(settings_.cache_dir, spec, cached.filename().string());
    held.cached = cached;
  } else {
    if (!cached.empty()) {
      std::cerr << "[print] cannot keep the lean face in " << cached.string()
                << "; it is held in memory and made again on the next start\n";
    }
    // Held as base64 because find answers in that form; this copy lives as long as the object.
    held.base64 = base64_encode(lean.bytes);
  }
  status.ready = true;
  return status;
}

}  // namespace quorv::service
