// Conversions are bounded: converters run under time and memory limits and say so, failures use
// the allowance, work for a client that left stops, Excel refuses tables it could only pad, and
// what Excel cannot hold is reported instead of dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "conversions.hpp"
#include "docx_package.hpp"
#include "excel_converter.hpp"
#include "heavy_answers.hpp"
#include "process_probe.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

using namespace std::chrono_literals;

TEST(ConverterLimits, AConverterStoppedByItsLimitSaysTheAnswerIsTooComplex) {
  struct Case {
    const char* limit;
    std::function<void(ServiceOptions&)> adjust;
  };
  const Case cases[] = {
      {"memory", [](ServiceOptions& o) { o.converter_memory_mb = 64; }},
      {"time", [](ServiceOptions& o) { o.converter_timeout = 1; }},
  };
  for (const auto& c : cases) {
    TestService service([&](ServiceOptions& o) {
      o.daily_allowance = 2;
      c.adjust(o);
    });
    const Session user = service.sign_up("complex01");
    for (int i = 0; i < 2; ++i) {
      const Reply r =
          service.post("/v11/convert-to-word", {{"answer", one_line_answer()}}, user.access_token);
      EXPECT_EQ(r.status, 200) << c.limit;
      EXPECT_FALSE(r.success()) << c.limit;
      EXPECT_EQ(r.message(), kTooComplexMessage) << c.limit;
    }
    // Both failures used the allowance.
    const Reply third = service.post("/v11/convert-to-md", {{"answer", "# x"}}, user.access_token);
    EXPECT_EQ(third.envelope["code"], kQuotaExhaustedCode) << c.limit;
    // Nothing was left behind.
    EXPECT_TRUE(std::filesystem::is_empty(service.data_dir() / "data" / "files")) << c.limit;
  }
}

TEST(ConverterLimits, WorkForAClientWhoLeftStops) {
  TempDir scripts;
  const auto pids = scripts.path() / "pids";
  const auto wrapper = scripts.path() / "pandoc";
  {
    std::ofstream out(wrapper);
    out << "#!/bin/sh\necho $$ >> '" << pids.string() << "'\nexec pandoc \"$@\"\n";
  }
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  TestService service([&](ServiceOptions& o) { o.pandoc = wrapper.string(); });
  const Session user = service.sign_up("leaver01");
  std::filesystem::remove(pids);  // the start-up run of pandoc

  const std::string answer = one_line_answer();
  std::thread client([&] {
    httplib::Client c("127.0.0.1", service.port());
    c.set_read_timeout(3, 0);  // leaves long before the conversion could end
    c.Post("/v11/convert-to-word", {{"Authorization", "Bearer " + user.access_token}},
           json{{"answer", answer}}.dump(), "application/json");
  });
  client.join();
  pid_t pandoc = 0;
  for (int i = 0; i < 600 && pandoc == 0; ++i) {
    std::ifstream in(pids);
    in >> pandoc;
    if (pandoc == 0) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(pandoc, 0) << "pandoc never started";
  EXPECT_TRUE(process_ends_within(pandoc, 20s)) << "pandoc still runs for a client who left";
}

std::string padded_table(int columns) {
  std::string text = "# 表\n\n";
  for (int c = 0; c < columns; ++c) text += "|h";
  text += "|\n";
  for (int c = 0; c < columns; ++c) text += "|-";
  text += "|\n";
  for (int r = 0; r < columns; ++r) text += "x\n";
  return text;
}

class ExcelBounds : public ::testing::Test {
 protected:
  TestService service{[](ServiceOptions& o) { o.daily_allowance = 5; }};
  Session user = service.sign_up("tables01");
  Reply excel(const std::string& answer) {
    return service.post("/v11/convert-to-excel", {{"answer", answer}}, user.access_token);
  }
};

TEST_F(ExcelBounds, TablesThatOnlyPaddingMakesLargeAreRefusedBeforeAnythingIsBuilt) {
  struct Case {
    std::string answer;
    std::string message_start;
  };
  const Case cases[] = {
      // 20 KB of text that the reader would pad to 5,000 x 5,000 cells.
      {padded_table(5000), "表格列数过多（有表格达到 5000 列"},
      {padded_table(1000), "表格过大（约 1002000 个单元格"},
  };
  for (const auto& c : cases) {
    const Reply r = excel(c.answer);
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.success());
    EXPECT_TRUE(r.message().starts_with(c.message_start)) << r.message();
  }
  // Refusals before any work use no allowance.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(excel("| a |\n|---|\n| 1 |\n").success());
}

TEST_F(ExcelBounds, ACellTooLongForExcelIsCutAndTheUserIsTold) {
  const std::string long_text(40000, 'z');
  const Reply r = excel("# 长文本\n\n| 说明 | 值 |\n|---|---|\n| " + long_text + " | 1 |\n");
  ASSERT_TRUE(r.success()) << r.body.substr(0, 300);
  EXPECT_NE(r.message().find("第 2 行第 1 列的单元格超过 Excel 的 32767 个字符上限"),
            std::string::npos)
      << r.message();
  const Reply file = service.fetch(r.envelope["data"]["url"]);
  const auto workbook = read_zip_entry(file.body, "xl/workbook.xml", 1u << 20);
  const auto strings = read_zip_entry(file.body, "xl/sharedStrings.xml", 4u << 20);
  ASSERT_TRUE(workbook && strings);
  // The note sheet names what was cut; the cell keeps what fits, marked as cut.
  EXPECT_NE(workbook->find(std::string("name=\"") + kCutsSheetName + "\""), std::string::npos);
  EXPECT_NE(strings->find(std::string(32000, 'z')), std::string::npos);
  EXPECT_NE(strings->find("z…（已截断）"), std::string::npos);
}

}  // namespace
}  // namespace quorv::service::test
