#pragma once
// Reads the conversation of a share link: the share page is rendered in the headless browser (most
// such pages build their content with scripts), every request it makes goes through the guarded
// fetcher, and the extraction script (web/print/share, built next to the print page) turns the
// rendered messages into Markdown segments: "user", "assistant" and the model's thinking, "cot".
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "headless_browser.hpp"
#include "share_address.hpp"

namespace quorv::service {

struct ShareSegment {
  std::string type;  // "user", "assistant" or "cot"
  std::string content;
};

struct ShareResult {
  bool ok = false;
  std::string markdown;
  std::string platform;
  std::vector<ShareSegment> segments;
  std::string message;  // the refusal for the user when not ok
};

struct ShareSettings {
  std::chrono::milliseconds timeout{20'000};
  SharePolicy policy;
  std::filesystem::path script;  // share-extract.js
  // Anyone may read share links, so their requests are bounded: this many from one client at a
  // time, and this many in all (each holds a request thread while it waits for the browser).
  int per_client = 2;
  int in_flight = 8;
};

class ShareExtractor {
 public:
  // `platforms`: the rows {host, platform, name} of the platform table.
  ShareExtractor(HeadlessBrowser& browser, nlohmann::json platforms, ShareSettings settings);

  // `client`: the address the request comes from.
  ShareResult extract(const std::string& url, const std::string& client = {});

 private:
  ShareResult read_page(const std::string& url);

  HeadlessBrowser& browser_;
  std::mutex admission_mutex_;
  std::map<std::string, int> by_client_;
  int in_flight_ = 0;
  nlohmann::json platforms_;
  ShareSettings settings_;
  std::string script_;  // empty when the script was not built
};

// The whole conversation as one Markdown text: the user's questions and the answers under
// headings, turns separated by rules, thinking left out.
std::string conversation_markdown(const std::vector<ShareSegment>& segments,
                                  const std::string& assistant_name);

}  // namespace quorv::service
