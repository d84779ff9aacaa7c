// PDFs drawn with the lean CJK faces against the same PDFs drawn with the installed faces alone
// (--print-fonts system): the page asks for the lean faces, the pages look the same to the pixel,
// characters the lean faces lack still appear (from the system face), and a face that cannot be
// made still gives a whole PDF. Each side has its own browser, so no font is shared between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "crypto.hpp"
#include "document_printer.hpp"
#include "png_pixels.hpp"
#include "subprocess.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {
namespace fs = std::filesystem;

// Serif bold headings, sans body and bold, a table, code with a Chinese comment and a diagram with
// Chinese labels: every lean face the print page uses for a Chinese answer.
constexpr const char* kAnswer = R"MD(# 年度产品复盘

## 市场与用户

本季度我们在核心市场保持了稳健增长，**留存率持续提升**，新用户引导流程已优化。

| 指标 | 一季度 | 二季度 |
|---|---|---|
| 新增用户 | 12,400 | 15,800 |

```python
# 计算增长率
def growth(prev, curr):
    return (curr - prev) / prev
```

```mermaid
graph LR
  A[复制回答] --> B[预览] --> C[转换]
```
)MD";

// Characters the lean faces leave to the system face: Han outside GB 2312 (in body and in a bold
// heading), extension A, Hangul; and Latin extended, which they keep.
constexpr const char* kRareAnswer =
    "# 罕见字：龘\n\n正文里的罕见字：龘、㐀、鱻，韩文：한국어，拼音：lǜ shī。\n";

// One printing side: a browser, its faces and its printer.
struct Printer {
  TempDir dir;
  PrintFonts fonts;
  HeadlessBrowser browser;
  DocumentPrinter printer;

  explicit Printer(PrintFontSettings settings)
      : fonts(with_cache(std::move(settings), dir.path())),
        browser(browser_settings(dir.path())),
        printer(browser, QUORV_PRINT_PAGE_DIR, std::chrono::seconds(120), &fonts) {}

  std::string pdf(const std::string& answer, const nlohmann::json& look = nullptr) {
    const auto printed = printer.pdf(answer, look, PageMargins{20, 20, 20, 20});
    EXPECT_TRUE(printed.ok) << printed.error;
    return printed.bytes;
  }

 private:
  static PrintFontSettings with_cache(PrintFontSettings settings, const fs::path& dir) {
    settings.cache_dir = dir / "fonts";
    return settings;
  }
  static BrowserSettings browser_settings(const fs::path& dir) {
    BrowserSettings settings;
    settings.work_dir = dir / "browser";
    return settings;
  }
};

PrintFontSettings lean() { return {}; }
PrintFontSettings system_only() {
  PrintFontSettings settings;
  settings.lean = false;
  return settings;
}

// One browser for each side for all the tests of the suite (a browser takes seconds to start),
// ended with the suite, so the other browser tests find only the service's own browser.
class LeanFonts : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    init_crypto();
    lean_ = std::make_unique<Printer>(lean());
    system_ = std::make_unique<Printer>(system_only());
  }
  static void TearDownTestSuite() {
    lean_.reset();
    system_.reset();
  }

 protected:
  static Printer& lean_printer() { return *lean_; }
  static Printer& system_printer() { return *system_; }

 private:
  static inline std::unique_ptr<Printer> lean_;
  static inline std::unique_ptr<Printer> system_;
};

fs::path write_pdf(const TempDir& dir, const std::string& name, const std::string& pdf) {
  const fs::path file = dir.path() / name;
  std::ofstream(file, std::ios::binary) << pdf;
  return file;
}

std::string text_of(const std::string& pdf) {
  TempDir dir;
  const auto result = run_process({"pdftotext", write_pdf(dir, "a.pdf", pdf).string(), "-"}, {},
                                  std::chrono::seconds(60));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return std::regex_replace(result.out, std::regex("[ \\t\\n\\f]+"), "");
}

// Every page drawn by poppler at 72 dpi.
std::vector<Picture> pages_of(const std::string& pdf) {
  TempDir dir;
  const auto result =
      run_process({"pdftoppm", "-png", "-r", "72", write_pdf(dir, "a.pdf", pdf).string(),
                   (dir.path() / "page").string()},
                  {}, std::chrono::seconds(60));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Picture> pages;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto picture = decode_png(png)) pages.push_back(std::move(*picture));
  }
  return pages;
}

// Pixels that differ between two drawings of the same size.
int differing_pixels(const Picture& a, const Picture& b) {
  int differ = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] == b.pixels[i] ? 0 : 1;
  return differ;
}

void expect_same_look(const std::string& pdf, const std::string& reference) {
  const auto pages = pages_of(pdf);
  const auto expected = pages_of(reference);
  ASSERT_EQ(pages.size(), expected.size());
  ASSERT_FALSE(pages.empty());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    ASSERT_EQ(pages[i].width, expected[i].width);
    ASSERT_EQ(pages[i].height, expected[i].height);
    EXPECT_EQ(differing_pixels(pages[i], expected[i]), 0) << "page " << i + 1;
  }
}

TEST_F(LeanFonts, PdfAsksForTheLeanFacesAndLooksAsWithTheSystemFaces) {
  const std::string pdf = lean_printer().pdf(kAnswer);
  const std::string reference = system_printer().pdf(kAnswer);
  const auto& fonts = lean_printer().fonts;
  for (const char* face : {"noto-sans-cjk-sc-regular.otf", "noto-sans-cjk-sc-bold.otf",
                           "noto-serif-cjk-sc-bold.otf", "noto-sans-mono-cjk-sc-regular.otf"}) {
    EXPECT_GE(fonts.requests_answered(face), 1) << face;
  }
  EXPECT_EQ(system_printer().fonts.requests_answered("noto-sans-cjk-sc-regular.otf"), 0);
  const std::string text = text_of(pdf);
  // pdftotext reads table cells and the code's comment mark out of order; the pieces are whole.
  for (const char* piece : {"年度产品复盘", "留存率持续提升", "新增用户", "12,400", "计算增长率",
                            "复制回答", "预览", "1/"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
  expect_same_look(pdf, reference);
}

TEST_F(LeanFonts, TemplateFontsKeepTheirLook) {
  // Song and FangSong bodies are drawn with the serif face, a Hei heading with the sans face.
  const nlohmann::json looks[] = {
      {{"body_font", "Times New Roman"}, {"east_asian_font", "FangSong"}},
      {{"east_asian_font", "SimSun"}, {"heading_east_asian_font", "SimHei"}},
  };
  for (const auto& look : looks) {
    SCOPED_TRACE(look.dump());
    expect_same_look(lean_printer().pdf(kAnswer, look), system_printer().pdf(kAnswer, look));
  }
  EXPECT_GE(lean_printer().fonts.requests_answered("noto-serif-cjk-sc-regular.otf"), 1);
}

TEST_F(LeanFonts, CharactersTheLeanFacesLackComeFromTheSystemFaces) {
  const std::string pdf = lean_printer().pdf(kRareAnswer);
  const std::string text = text_of(pdf);
  for (const char* piece : {"罕见字：龘", "龘、㐀、鱻", "한국어", "lǜshī"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
  expect_same_look(pdf, system_printer().pdf(kRareAnswer));
}

TEST_F(LeanFonts, AFaceThatCannotBeMadeStillGivesTheWholePdf) {
  TempDir dir;
  const fs::path broken = dir.path() / "broken.ttc";
  std::ofstream(broken, std::ios::binary) << std::string(10000, 'x');
  PrintFontSettings settings;
  settings.locate = [&](const std::string& family, bool bold) {
    // The body face's collection is damaged; the headings' face is not installed at all.
    if (family == "Noto Sans CJK SC" && !bold) return SystemFace{{broken, 0}, {}};
    if (family == "Noto Serif CJK SC") return SystemFace{{}, family + " is not installed"};
    return find_system_face(family, bold);
  };
  Printer damaged(std::move(settings));
  const std::string pdf = damaged.pdf(kAnswer);
  EXPECT_EQ(damaged.fonts.requests_answered("noto-sans-cjk-sc-regular.otf"), 0);
  EXPECT_GE(damaged.fonts.requests_answered("noto-sans-cjk-sc-bold.otf"), 1);
  expect_same_look(pdf, system_printer().pdf(kAnswer));
}

}  // namespace
}  // namespace quorv::service::test
