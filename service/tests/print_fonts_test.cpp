// The lean faces the print page asks for: made once and read back from the cache folder, a face
// that cannot be made leaves the others (and its requests unanswered, so the page draws with the
// system face), and nothing is answered when lean faces are off. Needs fonts-noto-cjk.
#include <gtest/gtest.h>

#include <fstream>

#include "crypto.hpp"
#include "lean_face.hpp"
#include "print_fonts.hpp"
#include "read_file.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This is the address the print page asks for the sans face; find takes such full URLs.
const std::string kSansUrl = std::string(kPrintOrigin) + "/fonts/noto-sans-cjk-sc-regular.otf";

// Limits the settings to one regular sans face cached in the given folder, so each test makes only
// that face.
PrintFontSettings sans_only(const fs::path& cache) {
  PrintFontSettings settings;
  settings.cache_dir = cache;
  settings.faces = {{"noto-sans-cjk-sc-regular.otf", "Noto Sans CJK SC", false}};
  return settings;
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code overload gives an empty list instead of throwing when the folder does not
  // exist.
  for (const auto& entry : fs::directory_iterator(dir, ec)) files.push_back(entry.path());
  return files;
}

// Returns the decoded bytes of a face that find answers and checks that its type is font/otf; it
// returns an empty string when find has no answer.
std::string served_bytes(const PrintFonts& fonts, const std::string& url) {
  const auto file = fonts.find(url);
  if (!file) return {};
  EXPECT_EQ(file->mime, "font/otf");
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(base64_decode(file->base64, bytes));
  return std::string(bytes.begin(), bytes.end());
}

TEST(PrintFonts, MakesAFaceOnceAndReadsItBackFromTheCache) {
  init_crypto();
  TempDir cache;
  // A copy from an earlier font or recipe of the same face.
  const fs::path stale = cache.path() / "noto-sans-cjk-sc-regular-0123456789abcdef.otf";
  std::ofstream(stale, std::ios::binary) << "old";

  std::string made;
  {
    PrintFonts fonts(sans_only(cache.path()));
    // Right after construction the face is not yet made, so find has nothing to return.
    EXPECT_FALSE(fonts.find(kSansUrl)) << "nothing before it is made";
    ASSERT_TRUE(fonts.wait(Clock::now() + std::chrono::seconds(120)));
    const auto status = fonts.status();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(status[0].ready) << status[0].error;
    EXPECT_FALSE(status[0].from_cache);
    made = served_bytes(fonts, kSansUrl);
    EXPECT_TRUE(is_font(made));
    // Only the one successful find counts as an answered request; the empty find before wait does
    // not.
    EXPECT_EQ(fonts.requests_answered("noto-sans-cjk-sc-regular.otf"), 1);
  }
  const auto kept = files_in(cache.path());
  ASSERT_EQ(kept.size(), 1u) << "the stale copy is gone, no partial file is left";
  EXPECT_NE(kept[0], stale);
  EXPECT_EQ(read_all(kept[0]), made);

  {
    // A second PrintFonts on the same folder takes the kept file instead of making the face again,
    // and a query string on the address is ignored.
    PrintFonts again(sans_only(cache.path()));
    ASSERT_TRUE(again.wait(Clock::now() + std::chrono::seconds(120)));
    EXPECT_TRUE(again.status()[0].from_cache);
    EXPECT_EQ(served_bytes(again, kSansUrl + "?v=2"), made);
  }

  // A copy cut short (a full disk, a crash of an older build) is made again.
  fs::resize_file(kept[0], 1000);
  PrintFonts repaired(sans_only(cache.path()));
  ASSERT_TRUE(repaired.wait(Clock::now() + std::chrono::seconds(120)));
  EXPECT_TRUE(repaired.status()[0].ready);
  EXPECT_FALSE(repaired.status()[0].from_cache);
  EXPECT_EQ(served_bytes(repaired, kSansUrl), made);
  EXPECT_EQ(read_all(kept[0]), made);

  // The copy is read for each page; one removed meanwhile is not answered (the system face draws).
  fs::remove(kept[0]);
  EXPECT_FALSE(repaired.find(kSansUrl));
}

TEST(PrintFonts, AFaceThatCannotBeKeptIsServedFromMemory) {
  init_crypto();
  TempDir dir;
  std::ofstream(dir.path() / "not-a-folder") << "x";
  // A regular file stands where the cache folder's parent should be, so the folder cannot be
  // created; the face must still be ready and served from memory on every request.
  PrintFonts fonts(sans_only(dir.path() / "not-a-folder" / "fonts"));
  ASSERT_TRUE(fonts.wait(Clock::now() + std::chrono::seconds(120)));
  EXPECT_TRUE(fonts.status()[0].ready) << fonts.status()[0].error;
  EXPECT_TRUE(is_font(served_bytes(fonts, kSansUrl)));
  EXPECT_TRUE(is_font(served_bytes(fonts, kSansUrl))) << "and again for the next page";
}

TEST(PrintFonts, AFaceThatCannotBeMadeLeavesTheOthersAndSaysWhy) {
  init_crypto();
  TempDir cache;
  const fs::path broken = cache.path() / "broken.ttc";
  std::ofstream(broken, std::ios::binary) << std::string(10000, '\0');
  PrintFontSettings settings;
  settings.cache_dir = cache.path() / "fonts";
  settings.faces = {{"good.otf", "Noto Sans CJK SC", false},
                    {"broken.otf", "Broken Family", false},
                    {"missing.otf", "Quorvix No Such Family", true}};
  // The locate hook sends the broken family to 10000 zero bytes and leaves the other two families
  // to the normal system lookup.
  settings.locate = [&](const std::string& family, bool bold) {
    if (family == "Broken Family") return SystemFace{{broken, 0}, {}};
    return find_system_face(family, bold);
  };
  PrintFonts fonts(std::move(settings));
  ASSERT_TRUE(fonts.wait(Clock::now() + std::chrono::seconds(120)));
  const auto status = fonts.status();
  ASSERT_EQ(status.size(), 3u);
  EXPECT_TRUE(status[0].ready) << status[0].error;
  EXPECT_FALSE(status[1].ready);
  EXPECT_NE(status[1].error.find("is not a font"), std::string::npos) << status[1].error;
  EXPECT_FALSE(status[2].ready);
  // For a bold face, the error names the family with " Bold" added.
  EXPECT_EQ(status[2].error, "Quorvix No Such Family Bold is not installed");

  const std::string fonts_url = std::string(kPrintOrigin) + "/fonts/";
  EXPECT_TRUE(fonts.find(fonts_url + "good.otf"));
  EXPECT_FALSE(fonts.find(fonts_url + "broken.otf"));
  EXPECT_FALSE(fonts.find(fonts_url + "missing.otf"));
  // A path that climbs out of the fonts folder is not answered.
  EXPECT_FALSE(fonts.find(fonts_url + "../service.db"));
  EXPECT_EQ(files_in(cache.path() / "fonts").size(), 1u) << "only the face that was made is kept";
}

TEST(PrintFonts, OffAnswersNothingAndMakesNothing) {
  TempDir cache;
  PrintFontSettings settings = sans_only(cache.path());
  settings.lean = false;
  PrintFonts fonts(std::move(settings));
  // With lean faces off there is nothing to make, so a one-second deadline is enough.
  EXPECT_TRUE(fonts.wait(Clock::now() + std::chrono::seconds(1)));
  EXPECT_FALSE(fonts.find(kSansUrl));
  EXPECT_TRUE(files_in(cache.path()).empty());
}

TEST(PrintFonts, OnlyThePrintPagesFontAddressesAreFontAddresses) {
  const std::string origin(kPrintOrigin);
  struct Case {
    std::string url;
    bool font;
  };
  const Case cases[] = {
      {origin + "/fonts/noto-sans-cjk-sc-regular.otf", true},
      {origin + "/fonts/x.otf?v=1", true},
      {origin + "/assets/index.css", false},
      {origin + "/index.html", false},
      {origin + "/font", false},
      {"https://example.com/fonts/noto-sans-cjk-sc-regular.otf", false},
      {"https://print.quorvix.invalid.example.com/fonts/a.otf", false},
  };
  // Only addresses on the print origin under /fonts/ count, with or without a query; the same path
  // on another host does not.
  for (const auto& c : cases) EXPECT_EQ(PrintFonts::is_font_url(c.url), c.font) << c.url;
}

}  // namespace
}  // namespace quorv::service::test
