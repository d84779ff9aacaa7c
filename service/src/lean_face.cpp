#include "lean_face.hpp"

#include <hb-subset.h>
#include <hb.h>
#include <iconv.h>

#include <array>
#include <bitset>
#include <limits>
#include <memory>

namespace quorv::service {

namespace {

template <typename T, void (*Destroy)(T*)>
struct HbDeleter {
  void operator()(T* object) const { Destroy(object); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using Set = std::unique_ptr<hb_set_t, HbDeleter<hb_set_t, hb_set_destroy>>;
using SubsetInput =
    std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

// The features HarfBuzz applies to horizontal text by default, without "locl": the language forms
// of the other CJK regions add six thousand glyphs to a Simplified Chinese face, and the print
// page is Simplified Chinese.
constexpr std::array kHorizontalFeatures = {"abvm", "blwm", "calt", "ccmp", "clig", "curs", "dist",
                                            "kern", "liga", "mark", "mkmk", "rclt", "rlig"};

bool is_han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Syllables and the jamo they are made of: a face with the jamo but not the syllable has the
// shaper take the syllable apart into loose jamo, so Korean goes to the system face whole.
bool is_hangul(char32_t c) {
  return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
         (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}

// The characters of GB 2312 (the 6,763 common Simplified Chinese characters and its symbols), read
// from the C library's converter once: the standard's own table, not a copy of it here.
const std::bitset<0x10000>& gb2312_characters() {
  static const std::bitset<0x10000> characters = [] {
    std::bitset<0x10000> set;
    iconv_t converter = iconv_open("UTF-32LE", "GB2312");
    if (converter == reinterpret_cast<iconv_t>(-1)) return set;
    for (int lead = 0xA1; lead <= 0xF7; ++lead) {
      for (int trail = 0xA1; trail <= 0xFE; ++trail) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        unsigned char out[4] = {};
        char* in_at = in;
        char* out_at = reinterpret_cast<char*>(out);
        std::size_t in_left = sizeof in;
        std::size_t out_left = sizeof out;
        if (iconv(converter, &in_at, &in_left, &out_at, &out_left) ==
                static_cast<std::size_t>(-1) ||
            out_left != 0) {
          iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
          continue;
        }
        const char32_t c = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t{out[3]} << 24);
        if (c < set.size()) set.set(c);
      }
    }
    iconv_close(converter);
    return set;
  }();
  return characters;
}

LeanFace failure(std::string why) { return {{}, std::move(why)}; }

}  // namespace

bool lean_face_keeps(char32_t code_point) {
  if (is_hangul(code_point)) return false;
  if (!is_han(code_point)) return true;
  return code_point < 0x10000 && gb2312_characters().test(code_point);
}

bool is_font(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<unsigned>::max()) return false;
  Blob blob(hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  if (hb_face_count(blob.get()) == 0) return false;
  Face face(hb_face_create(blob.get(), 0));
  Set mapped(hb_set_create());
  hb_face_collect_unicodes(face.get(), mapped.get());
  return hb_face_get_glyph_count(face.get()) > 1 && !hb_set_is_empty(mapped.get());
}

LeanFace make_lean_face(const FaceLocation& source) {
  const std::string name = source.file.string() + " (face " + std::to_string(source.index) + ")";
  if (gb2312_characters().none()) {
    return failure("the C library cannot convert GB 2312, so the common characters are unknown");
  }
  Blob blob(hb_blob_create_from_file_or_fail(source.file.c_str()));
  if (!blob) return failure("cannot read " + source.file.string());
  if (source.index >= hb_face_count(blob.get())) return failure(name + " is not a font");
  Face face(hb_face_create(blob.get(), source.index));
  if (hb_face_get_glyph_count(face.get()) == 0) return failure(name + " is not a font");

  SubsetInput input(hb_subset_input_create_or_fail());
  if (!input) return failure("out of memory");
  Set mapped(hb_set_create());
  hb_face_collect_unicodes(face.get(), mapped.get());
  hb_set_t* keep = hb_subset_input_unicode_set(input.get());
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(mapped.get(), &c);) {
    if (lean_face_keeps(c)) hb_set_add(keep, c);
  }
  if (hb_set_is_empty(keep)) return failure(name + " maps no characters");
  hb_set_t* features = hb_subset_input_set(input.get(), HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
  hb_set_clear(features);
  for (const char* tag : kHorizontalFeatures) hb_set_add(features, hb_tag_from_string(tag, 4));

  Face lean(hb_subset_or_fail(face.get(), input.get()));
  if (!lean) return failure("HarfBuzz could not cut down " + name);
  Blob bytes(hb_face_reference_blob(lean.get()));
  unsigned size = 0;
  const char* data = hb_blob_get_data(bytes.get(), &size);
  if (data == nullptr || size == 0) return failure("HarfBuzz gave an empty font for " + name);
  return {std::string(data, size), {}};
}

}  // namespace quorv::service
