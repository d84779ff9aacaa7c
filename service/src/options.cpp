/*
 * Builds ServiceOptions from a list of command-line arguments, starting from the defaults that
 * ServiceOptions itself holds. Flags are read in pairs, and each value is checked against a
 * numeric range or a fixed set of words. The first missing, bad or unknown value stops parsing and
 * returns an error message. ParsedOptions holds either the options or that message; its third
 * field is true only for --help, whose message is the usage text. Only --data-dir is required.
 */
#include "options.hpp"

#include <charconv>

namespace quorv::service {

const char* const kServiceUsage =
    "usage: quorvix-service --data-dir DIR [options]\n"
    "  --config FILE               settings file: \"name = value\" lines, one per option above\n"
    "                              or below (without \"--\"); later command-line options win\n"
    "  --data-dir DIR              database and files (created if missing)\n"
    "  --host ADDR                 listen address (default 127.0.0.1)\n"
    "  --port N                    service origin port (default 43117; 0 picks a free port)\n"
    "  --files-port N              file host port (default 43118; 0 picks a free port)\n"
    "  --public-files-origin URL   start of produced-file addresses (default "
    "http://127.0.0.1:<files-port>)\n"
    "  --releases-dir DIR          update packages and release.json\n"
    "  --templates-dir DIR         official Word templates (default: the source tree's templates)\n"
    "  --page-origin ORIGIN        an origin the embeddable pages post to (repeatable; replaces "
    "the\n"
    "                              defaults quorvix://localhost and https://quorvix.localhost)\n"
    "  --share-platforms FILE      extra share-platform rows, JSON {\"platforms\": [...]}\n"
    "  --access-token-ttl SECONDS  access token life (default 7200)\n"
    "  --refresh-token-ttl SECONDS refresh token life (default 2592000)\n"
    "  --login-token-ttl SECONDS   one-time login token life (default 120)\n"
    "  --daily-allowance N         conversions per user per day (default 100)\n"
    "  --max-failed-logins N       failed sign-ins per client and user name within 15 minutes "
    "(default 5)\n"
    "  --sign-ups-per-hour N       accounts one client may sign up an hour (default 20)\n"
    "  --pandoc PATH               pandoc executable (default pandoc)\n"
    "  --conversion-workers N      conversions run at once (default 4)\n"
    "  --http-threads N            request threads per listener (default 64)\n"
    "  --converter-timeout SECONDS time for one conversion (default 60)\n"
    "  --converter-memory MB       memory for one pandoc run (default 768)\n"
    "  --conversions-per-user N    conversions one user may have running or waiting (default 10)\n"
    "  --file-lifetime-days N      days a produced file can be downloaded; 0 keeps them (default "
    "7)\n"
    "  --max-connections N         open connections per listener (default 400)\n"
    "  --header-timeout SECONDS    time for a request's headers to arrive (default 10)\n"
    "  --chromium PATH             headless browser for PDF, pictures and share pages\n"
    "                              (default /usr/lib/chromium/chromium)\n"
    "  --print-page DIR            the built print page (default: the one built with the "
    "service)\n"
    "  --browser-jobs N            documents and diagrams in the browser at once (default 2)\n"
    "  --share-jobs N              share pages in the browser at once, beside them (default 1)\n"
    "  --print-fonts lean|system   CJK text of PDFs and pictures in lean copies of the Noto CJK\n"
    "                              faces (fast PDFs) or the installed faces (default lean)\n"
    "  --print-warm-up yes|no      start the browser and prepare the print faces at start,\n"
    "                              so the first PDF is as quick as later ones (default yes)\n"
    "  --browser-timeout SECONDS   time for one PDF or picture (default 60)\n"
    "  --share-timeout SECONDS     time for reading one share page (default 20)\n"
    "  --share-allow-private       tests only: read share pages from loopback and private\n"
    "                              addresses, over plain http too\n"
    "  --share-resolve HOST=ADDR   tests only: read HOST's share pages from ADDR (repeatable)\n";

namespace {

// from_chars must consume the whole text, so "", " 12", "+12" and "12x" all fail; a value outside
// [min, max], such as 70000 for a port, fails too, and out is then left unchanged.
bool parse_int(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < min || value > max) return false;
  out = value;
  return true;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ServiceOptions o;
  bool origins_given = false;
  // Value flags advance i a second time, at the ++i below.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // --help wins wherever it appears, even after other flags, and returns the usage as its
    // message.
    if (flag == "--help" || flag == "-h") return {std::nullopt, kServiceUsage, true};
    // This is the only flag without a value, so it is tested before the missing-value check.
    if (flag == "--share-allow-private") {
      o.share_allow_private = true;
      continue;
    }
    // A value flag given last, such as a trailing "--port", yields "missing value for --port".
    if (i + 1 >= args.size()) return {std::nullopt, "missing value for " + flag, false};
    // The next argument is taken as the value whatever it looks like, so "--host --port" sets the
    // host to "--port".
    const std::string& value = args[++i];
    std::int64_t n = 0;
    auto number = [&](std::int64_t min, std::int64_t max) { return parse_int(value, min, max, n); };
    const std::string bad = "invalid value for " + flag + ": " + value;
    // Repeating a flag overwrites the earlier value, except --page-origin and --share-resolve,
    // which collect every value.
    if (flag == "--data-dir") {
      o.data_dir = value;
    } else if (flag == "--host") {
      o.host = value;
    } else if (flag == "--port" || flag == "--files-port") {
      // 0 is accepted and, per the usage text, picks a free port.
      if (!number(0, 65535)) return {std::nullopt, bad, false};
      (flag == "--port" ? o.port : o.files_port) = static_cast<int>(n);
    } else if (flag == "--public-files-origin") {
      if (!value.starts_with("http://") && !value.starts_with("https://")) {
        return {std::nullopt, bad, false};
      }
      o.public_files_origin = value;
      while (o.public_files_origin.ends_with('/')) o.public_files_origin.pop_back();
    } else if (flag == "--releases-dir") {
      o.releases_dir = value;
    } else if (flag == "--templates-dir") {
      o.templates_dir = value;
    } else if (flag == "--page-origin") {
      // The first --page-origin clears the default origins, and later ones append; an empty value
      // or "*" is refused.
      if (!origins_given) o.page_origins.clear();
      origins_given = true;
      if (value.empty() || value == "*") return {std::nullopt, bad, false};
      o.page_origins.push_back(value);
    } else if (flag == "--share-platforms") {
      o.share_platforms_file = value;
    } else if (flag == "--access-token-ttl") {
      // Accepts 1 second up to 365 days, which is 31,536,000 seconds.
      if (!number(1, 365LL * 86400)) return {std::nullopt, bad, false};
      o.access_token_ttl = n;
    } else if (flag == "--refresh-token-ttl") {
      if (!number(1, 3650LL * 86400)) return {std::nullopt, bad, false};
      o.refresh_token_ttl = n;
    } else if (flag == "--login-token-ttl") {
      if (!number(1, 3600)) return {std::nullopt, bad, false};
      o.login_token_ttl = n;
    } else if (flag == "--daily-allowance") {
      // 0 is accepted here, unlike the other counts, which start at 1.
      if (!number(0, 1000000)) return {std::nullopt, bad, false};
      o.daily_allowance = n;
    } else if (flag == "--max-failed-logins") {
      if (!number(1, 1000)) return {std::nullopt, bad, false};
      o.max_failed_logins = static_cast<int>(n);
    } else if (flag == "--sign-ups-per-hour") {
      if (!number(1, 100000)) return {std::nullopt, bad, false};
      o.sign_ups_per_hour = static_cast<int>(n);
    } else if (flag == "--pandoc") {
      o.pandoc = value;
    } else if (flag == "--conversion-workers") {
      if (!number(1, 64)) return {std::nullopt, bad, false};
      o.conversion_workers = static_cast<int>(n);
    } else if (flag == "--http-threads") {
      if (!number(1, 1024)) return {std::nullopt, bad, false};
      o.http_threads = static_cast<int>(n);
    } else if (flag == "--converter-timeout") {
      if (!number(1, 3600)) return {std::nullopt, bad, false};
      o.converter_timeout = n;
    } else if (flag == "--converter-memory") {
      if (!number(64, 65536)) return {std::nullopt, bad, false};
      o.converter_memory_mb = n;
    } else if (flag == "--conversions-per-user") {
      if (!number(1, 1000)) return {std::nullopt, bad, false};
      o.conversions_per_user = static_cast<int>(n);
    } else if (flag == "--file-lifetime-days") {
      if (!number(0, 3650)) return {std::nullopt, bad, false};
      // Days are stored as seconds: 7 becomes 604,800, and the 3650-day maximum is 315,360,000; 0
      // keeps files.
      o.file_lifetime = n * 24 * 3600;
    } else if (flag == "--max-connections") {
      // At least 16 connections per listener are required.
      if (!number(16, 100000)) return {std::nullopt, bad, false};
      o.max_connections = static_cast<int>(n);
    } else if (flag == "--header-timeout") {
      if (!number(1, 600)) return {std::nullopt, bad, false};
      o.head_timeout = n;
    } else if (flag == "--chromium") {
      o.chromium = value;
    } else if (flag == "--print-page") {
      o.print_page_dir = value;
    } else if (flag == "--browser-jobs") {
      if (!number(1, 16)) return {std::nullopt, bad, false};
      o.browser_jobs = static_cast<int>(n);
    } else if (flag == "--share-jobs") {
      if (!number(1, 16)) return {std::nullopt, bad, false};
      o.share_jobs = static_cast<int>(n);
    } else if (flag == "--print-fonts") {
      if (value != "lean" && value != "system") return {std::nullopt, bad, false};
      // Only the exact words "lean" and "system" are accepted; "lean" sets the flag to true.
      o.lean_print_fonts = value == "lean";
    } else if (flag == "--print-warm-up") {
      if (value != "yes" && value != "no") return {std::nullopt, bad, false};
      o.print_warm_up = value == "yes";
    } else if (flag == "--browser-timeout") {
      if (!number(5, 600)) return {std::nullopt, bad, false};
      o.browser_job_timeout = n;
    } else if (flag == "--share-timeout") {
      if (!number(2, 120)) return {std::nullopt, bad, false};
      o.share_timeout = n;
    } else if (flag == "--share-resolve") {
      const auto equals = value.find('=');
      if (equals == 0 || equals == std::string::npos || equals + 1 == value.size()) {
        return {std::nullopt, bad, false};
      }
      o.share_resolve.push_back(value);
    } else {
      // An unknown flag returns its name followed by the full usage text.
      return {std::nullopt, "unknown option " + flag + "\n" + kServiceUsage, false};
    }
  }
  // The check runs after the loop so --data-dir may appear anywhere; an empty value also counts as
  // missing.
  if (o.data_dir.empty())
    return {std::nullopt, std::string("--data-dir is required\n") + kServiceUsage, false};
  return {o, {}, false};
}

}  // namespace quorv::service
