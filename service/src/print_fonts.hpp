#pragma once
// The lean CJK faces the print page draws with (see lean_face.hpp for why), made from the installed
// faces on the first document that needs them and kept in the service's cache folder, so later
// starts read them back. The print page asks for them under "/fonts/" of its origin and names the
// system face after each, so a face that could not be made, or a character a lean face lacks, is
// drawn by the system face: PDFs are then slower, never wrong.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "print_page_bundle.hpp"
#include "system_face.hpp"

namespace quorv::service {

struct LeanFaceSpec {
  std::string file_name;  // under "/fonts/" of the print origin, as web/print/print.css names it
  std::string family;     // the installed family it is made from
  bool bold = false;
};

// The faces web/print/print.css asks for.
std::vector<LeanFaceSpec> print_page_faces();

struct PrintFontSettings {
  bool lean = true;                 // off: every request is refused and the system faces draw
  std::filesystem::path cache_dir;  // where lean copies are kept between starts; empty: not kept
  std::vector<LeanFaceSpec> faces = print_page_faces();
  std::function<SystemFace(const std::string& family, bool bold)> locate = find_system_face;
};

struct LeanFaceStatus {
  std::string file_name;
  bool ready = false;
  bool from_cache = false;
  std::string error;  // why the system face draws instead
};

class PrintFonts {
 public:
  explicit PrintFonts(PrintFontSettings settings);
  ~PrintFonts();  // waits for a face being made
  PrintFonts(const PrintFonts&) = delete;
  PrintFonts& operator=(const PrintFonts&) = delete;

  // Starts making the faces in the background unless that has begun already.
  void prepare();
  // Starts them if needed and waits until every face is made or has failed, at most until
  // `deadline`; whether all are settled.
  bool wait(std::chrono::steady_clock::time_point deadline);

  // Whether `url` is an address of the faces (the page's requests there are answered from here).
  static bool is_font_url(std::string_view url);
  // The lean face `url` names; nothing when it is unknown, not made (yet), failed or lean faces
  // are off. Counts the requests it answers.
  std::optional<PrintPageBundle::File> find(std::string_view url) const;
  int requests_answered(const std::string& file_name) const;

  std::vector<LeanFaceStatus> status() const;
  bool lean() const { return settings_.lean; }

 private:
  // A face made: its copy in the cache folder, or (when it cannot be kept there) its bytes.
  struct HeldFace {
    std::filesystem::path cached;
    std::string base64;
  };

  void make_all();
  LeanFaceStatus make_one(const LeanFaceSpec& spec, HeldFace& held, std::size_t& size) const;

  PrintFontSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable settled_cv_;
  bool started_ = false;
  bool settled_ = false;
  std::vector<LeanFaceStatus> status_;
  std::map<std::string, HeldFace, std::less<>> faces_;  // by file name, once settled
  mutable std::map<std::string, int, std::less<>> answered_;
  std::thread worker_;
};

}  // namespace quorv::service
