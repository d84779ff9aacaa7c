// Lean copies of the installed Noto CJK faces: what they keep, that they are real single faces much
// smaller than the source, and refusals of what is not a font. Needs fonts-noto-cjk.
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <fstream>
#include <memory>

#include "lean_face.hpp"
#include "system_face.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {
namespace fs = std::filesystem;

// Holds a HarfBuzz blob, the face read from it and the set of code points that face maps. Each is
// freed by its destroy function through a shared_ptr, so probes can be copied and returned by
// value. The set is filled once, at construction.
struct FaceProbe {
  std::shared_ptr<hb_blob_t> blob;
  std::shared_ptr<hb_face_t> face;
  std::shared_ptr<hb_set_t> mapped;

  explicit FaceProbe(hb_blob_t* b, unsigned index = 0)
      : blob(b, hb_blob_destroy),
        face(hb_face_create(b, index), hb_face_destroy),
        mapped(hb_set_create(), hb_set_destroy) {
    hb_face_collect_unicodes(face.get(), mapped.get());
  }
  static FaceProbe of_bytes(const std::string& bytes) {
    // HB_MEMORY_MODE_DUPLICATE copies the bytes, so the probe does not depend on the string
    // staying alive.
    return FaceProbe(hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                                    HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr));
  }
  static FaceProbe of_file(const FaceLocation& location) {
    // The location's index picks one face out of a collection file.
    return FaceProbe(hb_blob_create_from_file(location.file.c_str()), location.index);
  }
  bool maps(char32_t c) const { return hb_set_has(mapped.get(), c); }
  unsigned glyphs() const { return hb_face_get_glyph_count(face.get()); }
};

// Han characters stay only inside GB 2312, so extensions and traditional forms outside it go.
// Hangul syllables and both jamo blocks go, while compatibility jamo stay. Latin, Greek, kana,
// punctuation and enclosed numbers stay.
TEST(LeanFace, KeepsEverythingButRareHanAndHangul) {
  struct Case {
    char32_t code_point;
    bool kept;
    const char* what;
  };
  const Case cases[] = {
      {U'中', true, "common character (GB 2312)"},
      {U'龘', false, "Han outside GB 2312"},
      {U'㐀', false, "extension A"},
      {U'\U00020000', false, "extension B"},
      {U'丟', false, "traditional form outside GB 2312"},
      {U'A', true, "ASCII"},
      {U'ǖ', true, "Latin extended (pinyin)"},
      {U'，', true, "full-width punctuation"},
      {U'（', true, "full-width bracket"},
      {U'、', true, "CJK punctuation"},
      {U'あ', true, "kana"},
      {U'한', false, "Hangul syllable"},
      {U'\u1112', false, "Hangul jamo (a syllable would be taken apart into them)"},
      {U'\uA960', false, "Hangul jamo extended"},
      {U'ㅎ', true, "Hangul compatibility jamo (a letter of its own)"},
      {U'α', true, "Greek"},
      {U'①', true, "enclosed number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lean_face_keeps(c.code_point), c.kept) << c.what;
  }
}

TEST(LeanFace, IsOneFaceOfTheCollectionCutDownToTheCommonCharacters) {
  // The bold face of the family is cut down. The copy must be a font of one face that keeps common
  // characters and drops the rare Han and Hangul the source maps. It must also have under a
  // quarter of the source's glyphs and weigh under 5 MiB.
  const SystemFace source = find_system_face("Noto Sans CJK SC", true);
  ASSERT_TRUE(source.ok()) << source.error;
  const LeanFace lean = make_lean_face(source.location);
  ASSERT_TRUE(lean.ok()) << lean.error;
  ASSERT_TRUE(is_font(lean.bytes));

  const FaceProbe original = FaceProbe::of_file(source.location);
  const FaceProbe copy = FaceProbe::of_bytes(lean.bytes);
  EXPECT_EQ(hb_face_count(copy.blob.get()), 1u) << "a single face, not a collection";
  for (char32_t kept : {U'中', U'季', U'度', U'A', U'z', U'0', U'%', U'，', U'。', U'ǖ', U'あ'}) {
    EXPECT_TRUE(copy.maps(kept)) << static_cast<std::uint32_t>(kept);
  }
  for (char32_t left : {U'龘', U'한', U'\u1112'}) {
    EXPECT_TRUE(original.maps(left)) << "the system face has it";
    EXPECT_FALSE(copy.maps(left)) << static_cast<std::uint32_t>(left);
  }
  // A source of 60,000 glyphs, for example, leaves the copy at most 14,999.
  EXPECT_LT(copy.glyphs() * 4, original.glyphs());
  EXPECT_LT(lean.bytes.size(), 5u << 20);
}

// Each unusable location fails with an error that names the file: a missing file, 4096 bytes of x,
// an empty file, and face index 40 in a real collection.
TEST(LeanFace, RefusesWhatIsNotAFont) {
  TempDir dir;
  const fs::path garbage = dir.path() / "garbage.ttc";
  std::ofstream(garbage, std::ios::binary) << std::string(4096, 'x');
  const fs::path empty = dir.path() / "empty.otf";
  std::ofstream(empty, std::ios::binary).flush();
  const SystemFace real = find_system_face("Noto Sans CJK SC", false);
  ASSERT_TRUE(real.ok()) << real.error;
  struct Case {
    FaceLocation location;
    const char* what;
  };
  const Case cases[] = {
      {{dir.path() / "missing.ttc", 0}, "missing file"},
      {{garbage, 0}, "not a font"},
      {{empty, 0}, "empty file"},
      {{real.location.file, 40}, "face beyond the collection"},
  };
  for (const auto& c : cases) {
    const LeanFace lean = make_lean_face(c.location);
    EXPECT_FALSE(lean.ok()) << c.what;
    EXPECT_NE(lean.error.find(c.location.file.string()), std::string::npos)
        << c.what << ": " << lean.error;
  }
  EXPECT_FALSE(is_font(std::string(4096, 'x')));
  EXPECT_FALSE(is_font({}));
}

// Each family and weight must resolve to the expected collection file. The monospaced bold request
// lands in the sans bold collection, since the collection file name is the same.
TEST(SystemFace, FindsTheInstalledFamilyInItsWeightAndNothingElse) {
  struct Case {
    const char* family;
    bool bold;
    const char* file;
  };
  const Case cases[] = {
      {"Noto Sans CJK SC", false, "NotoSansCJK-Regular.ttc"},
      {"Noto Sans CJK SC", true, "NotoSansCJK-Bold.ttc"},
      {"Noto Serif CJK SC", false, "NotoSerifCJK-Regular.ttc"},
      {"Noto Serif CJK SC", true, "NotoSerifCJK-Bold.ttc"},
      {"Noto Sans Mono CJK SC", true, "NotoSansCJK-Bold.ttc"},
  };
  for (const auto& c : cases) {
    const SystemFace face = find_system_face(c.family, c.bold);
    ASSERT_TRUE(face.ok()) << c.family << ": " << face.error;
    EXPECT_EQ(face.location.file.filename(), c.file) << c.family;
    // The collection holds the Japanese, Korean and Chinese faces; the Simplified one is asked for.
    const FaceProbe probe = FaceProbe::of_file(face.location);
    // size goes in as the buffer's capacity of 128 bytes; if no family name is found, the zeroed
    // buffer reads as an empty string.
    char name[128] = {};
    unsigned size = sizeof name;
    hb_ot_name_get_utf8(probe.face.get(), HB_OT_NAME_ID_FONT_FAMILY,
                        hb_language_from_string("en", -1), &size, name);
    // The face at the returned index must report the requested family as its English name, which
    // shows that the index picked the right face of the collection.
    EXPECT_EQ(std::string(name), c.family) << face.location.file << " face " << face.location.index;
  }
  // A family that is not installed fails with an error that names the family and the requested
  // weight, Regular here.
  const SystemFace missing = find_system_face("Quorvix No Such Family", false);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error, "Quorvix No Such Family Regular is not installed");
}

}  // namespace
}  // namespace quorv::service::test
