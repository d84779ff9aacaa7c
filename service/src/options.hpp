#pragma once
// Command-line settings of quorvix-service.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv::service {

struct ServiceOptions {
  std::string data_dir;
  std::string host = "127.0.0.1";
  int port = 43117;
  int files_port = 43118;
  // What produced-file addresses start with; empty means http://127.0.0.1:<files port>.
  std::string public_files_origin;
  std::string releases_dir;
  std::string templates_dir;
  // Origins the embeddable pages may post their messages to (the program's own page origins).
  std::vector<std::string> page_origins{"quorvix://localhost", "https://quorvix.localhost"};
  // A JSON file {"platforms": [...]} whose rows are appended to the built-in share platforms.
  std::string share_platforms_file;
  std::int64_t access_token_ttl = 2 * 3600;
  std::int64_t refresh_token_ttl = 30 * 24 * 3600;
  std::int64_t login_token_ttl = 120;
  std::int64_t editor_session_ttl = 30 * 60;
  // A rotated refresh token is still honoured this long, because the program may send several
  // refresh requests with the same token when calls overlap.
  std::int64_t refresh_grace = 20;
  std::int64_t daily_allowance = 100;
  int max_failed_logins = 5;
  std::int64_t failed_login_window = 15 * 60;
  int sign_ups_per_hour = 20;  // per client
  std::string pandoc = "pandoc";
  int conversion_workers = 4;
  // Only requests that have fully arrived use one; conversions waiting for a converter use at
  // most half of them.
  int http_threads = 64;
  // Each converter run (pandoc, or the Excel writer) gets this long; pandoc also this much memory.
  std::int64_t converter_timeout = 60;
  std::int64_t converter_memory_mb = 768;
  // Conversions one user may have running or waiting at once.
  int conversions_per_user = 10;
  // Produced files can be downloaded this long; 0 keeps them for ever.
  std::int64_t file_lifetime = 7 * 24 * 3600;
  // Open connections per listener, and the time a request head may take to arrive.
  int max_connections = 400;
  std::int64_t head_timeout = 10;
  // The headless browser for PDF and picture output and for share pages.
  std::string chromium = "/usr/lib/chromium/chromium";
  std::string print_page_dir;  // empty: the print page built with the service
  int browser_jobs = 2;        // documents using the browser at once; the rest wait in line
  int share_jobs = 1;          // share pages in the browser at once, beside the documents
  // PDFs and pictures draw CJK text with lean copies of the Noto CJK faces (made once, kept in
  // <data-dir>/cache/print-fonts); off, with the installed faces themselves (same look, slower).
  bool lean_print_fonts = true;
  // The browser, the lean faces and a print page are made ready when the service starts.
  bool print_warm_up = true;
  std::int64_t browser_job_timeout = 60;
  std::int64_t share_timeout = 20;  // seconds for reading one share page
  // For tests only: share pages may be read from private and loopback addresses over plain http,
  // and host names may be pinned to addresses ("host=address").
  bool share_allow_private = false;
  std::vector<std::string> share_resolve;
};

struct ParsedOptions {
  std::optional<ServiceOptions> options;
  std::string error;  // also set (to the usage text) for --help, with options empty
  bool help = false;
};

ParsedOptions parse_options(const std::vector<std::string>& args);
extern const char* const kServiceUsage;

}  // namespace quorv::service
