/*
 * Checks how settings files turn into command-line options. settings_arguments turns one file's
 * text into "--name value" pairs, or into an error that names the file and the line.
 * expand_settings_files replaces each "--config path" in an argument list with that file's pairs.
 * parse_options then reads the result, which is why a misspelled name passes the file reader and
 * is refused there. The on-disk tests write their files into a per-process temporary directory
 * that is removed after each test.
 */
#include "settings_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "options.hpp"

namespace quorv::service {
namespace {

namespace fs = std::filesystem;

// `args` is compared only when `error` is nullptr. Otherwise `error` is a substring the message
// must contain.
struct SettingsCase {
  const char* text;
  std::vector<std::string> args;  // empty with an error
  const char* error;              // part of the message, or nullptr
};

TEST(SettingsFile, TurnsLinesIntoOptions) {
  // Blank lines and comment lines give nothing. Spaces around names and values are trimmed, a
  // trailing "\r" is dropped, and a last line without a newline is still read. A name written with
  // "--", a missing "=", or an empty value is refused with its line number. Names such as config
  // and help are refused outright, not passed on.
  const SettingsCase cases[] = {
      {"", {}, nullptr},
      {"# only a comment\n\n   \n", {}, nullptr},
      {"port = 5000\n", {"--port", "5000"}, nullptr},
      {"  daily-allowance=3  \r\nhost =127.0.0.2",
       {"--daily-allowance", "3", "--host", "127.0.0.2"},
       nullptr},
      // The value is everything after the first "=", spaces inside kept.
      {"share-resolve = a.example=127.0.0.1\n",
       {"--share-resolve", "a.example=127.0.0.1"},
       nullptr},
      {"templates-dir = /srv/my templates\n", {"--templates-dir", "/srv/my templates"}, nullptr},
      {"port 5000\n", {}, "f.conf:1: expected name = value"},
      {"# fine\n= 5\n", {}, "f.conf:2: expected name = value"},
      {"--port = 5\n", {}, "f.conf:1: expected name = value"},
      {"port =\n", {}, "f.conf:1: no value for port"},
      {"config = other.conf\n", {}, "\"config\" is not a setting"},
      {"share-allow-private = yes\n", {}, "\"share-allow-private\" is not a setting"},
      {"help = 1\n", {}, "\"help\" is not a setting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The second argument is the name that error messages use in their "name:line:" prefix.
    const auto got = settings_arguments(c.text, "f.conf");
    if (c.error == nullptr) {
      ASSERT_TRUE(got.args.has_value()) << got.error;
      EXPECT_EQ(*got.args, c.args);
    } else {
      EXPECT_FALSE(got.args.has_value());
      EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
    }
  }
}

class SettingsFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes out of each other's directories.
    dir_ = fs::temp_directory_path() / ("quorv-settings-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    // Binary mode writes the text unchanged, "\r" included.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  fs::path dir_;
};

TEST_F(SettingsFileOnDisk, CommandLineAfterTheFileWinsAndBeforeItLoses) {
  const std::string file = write("s.conf", "daily-allowance = 7\nport = 5000\n");
  // The file's pairs replace "--config file" in place, so the result is --port 6000,
  // --daily-allowance 7, --port 5000, then --daily-allowance 9. The later value wins each time,
  // which gives port 5000 and allowance 9.
  const auto expanded = expand_settings_files(
      {"--port", "6000", "--config", file, "--data-dir", "/tmp/x", "--daily-allowance", "9"});
  ASSERT_TRUE(expanded.args.has_value()) << expanded.error;
  const auto parsed = parse_options(*expanded.args);
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  EXPECT_EQ(parsed.options->port, 5000);
  EXPECT_EQ(parsed.options->daily_allowance, 9);
  EXPECT_EQ(parsed.options->data_dir, "/tmp/x");
}

TEST_F(SettingsFileOnDisk, MissingOrBrokenFilesAreRefusedWithTheirName) {
  const auto missing = expand_settings_files({"--config", (dir_ / "none.conf").string()});
  EXPECT_FALSE(missing.args.has_value());
  EXPECT_NE(missing.error.find("none.conf"), std::string::npos);

  const std::string broken = write("broken.conf", "port = 1\nwhat\n");
  const auto bad = expand_settings_files({"--config", broken});
  EXPECT_FALSE(bad.args.has_value());
  EXPECT_NE(bad.error.find("broken.conf:2"), std::string::npos) << bad.error;

  // A trailing --config with no path after it is refused.
  EXPECT_FALSE(expand_settings_files({"--data-dir", "/tmp/x", "--config"}).args.has_value());
}

TEST(SettingsFile, UnknownNamesAreRefusedByTheOptionParser) {
  const auto expanded = settings_arguments("dialy-allowance = 5\n", "f.conf");
  ASSERT_TRUE(expanded.args.has_value());
  auto args = *expanded.args;
  // --data-dir is added as in the other parses, so the error can come only from the misspelled
  // name.
  args.insert(args.end(), {"--data-dir", "/tmp/x"});
  const auto parsed = parse_options(args);
  EXPECT_FALSE(parsed.options.has_value());
  EXPECT_NE(parsed.error.find("unknown option --dialy-allowance"), std::string::npos);
}

// The settings the Debian package installs in /etc/quorvix-service are all valid and hold the
// service's own defaults, so installing the package changes no limit.
TEST(SettingsFile, PackagedSettingsAreTheDefaults) {
  const auto expanded = expand_settings_files(
      {"--config", QUORV_PACKAGED_SERVICE_SETTINGS, "--data-dir", "/var/lib/quorvix-service"});
  ASSERT_TRUE(expanded.args.has_value()) << expanded.error;
  const auto parsed = parse_options(*expanded.args);
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const ServiceOptions& got = *parsed.options;
  // A default-constructed ServiceOptions holds the defaults. Only the fields listed below are
  // compared.
  const ServiceOptions defaults;
  EXPECT_EQ(got.host, defaults.host);
  EXPECT_EQ(got.port, defaults.port);
  EXPECT_EQ(got.files_port, defaults.files_port);
  EXPECT_EQ(got.daily_allowance, defaults.daily_allowance);
  EXPECT_EQ(got.conversion_workers, defaults.conversion_workers);
  EXPECT_EQ(got.conversions_per_user, defaults.conversions_per_user);
  EXPECT_EQ(got.converter_timeout, defaults.converter_timeout);
  EXPECT_EQ(got.converter_memory_mb, defaults.converter_memory_mb);
  EXPECT_EQ(got.browser_jobs, defaults.browser_jobs);
  EXPECT_EQ(got.browser_job_timeout, defaults.browser_job_timeout);
  EXPECT_EQ(got.share_timeout, defaults.share_timeout);
  EXPECT_EQ(got.file_lifetime, defaults.file_lifetime);
  EXPECT_EQ(got.max_failed_logins, defaults.max_failed_logins);
  EXPECT_EQ(got.access_token_ttl, defaults.access_token_ttl);
  EXPECT_EQ(got.refresh_token_ttl, defaults.refresh_token_ttl);
  EXPECT_EQ(got.login_token_ttl, defaults.login_token_ttl);
  EXPECT_EQ(got.http_threads, defaults.http_threads);
  EXPECT_EQ(got.max_connections, defaults.max_connections);
  EXPECT_EQ(got.head_timeout, defaults.head_timeout);
}

}  // namespace
}  // namespace quorv::service
