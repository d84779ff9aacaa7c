#pragma once
// A lean copy of one CJK face for printing: the one face taken out of its collection (.ttc) and cut
// down to the characters Chinese documents use. Chromium's PDF writer spends about a CPU second on
// every Noto CJK face a document uses when the face comes whole from its 20-30 MB collection; a
// lean copy of a few MB costs it next to nothing. Characters the copy lacks are drawn from the
// system face (the print page names both), so nothing a user wrote is lost.
#include <filesystem>
#include <string>

namespace quorv::service {

struct FaceLocation {
  std::filesystem::path file;
  unsigned index = 0;  // face within a collection
};

struct LeanFace {
  std::string bytes;  // an OpenType font; empty on failure
  std::string error;  // why there is none
  bool ok() const { return !bytes.empty(); }
};

// Keeps everything the face maps except Han ideographs outside GB 2312 and Hangul (syllables and
// jamo); Latin, Greek, Cyrillic, punctuation, full-width forms, kana and symbols all stay. With the
// layout features of horizontal text.
LeanFace make_lean_face(const FaceLocation& source);

// Whether `bytes` hold a font with glyphs (a cached copy that was cut short does not).
bool is_font(const std::string& bytes);

// Whether the lean copy keeps `code_point` when its face has it.
bool lean_face_keeps(char32_t code_point);

}  // namespace quorv::service
