/*
 * Fetches one request for a share page through libcurl, but only after allowed() accepts its
 * address and the request is charged to the page's shared FetchBudget. fetch() checks the address,
 * counts the request, works out the time left, then builds one transfer whose callbacks all share
 * a Transfer record: on_connected refuses a private peer address, on_header collects the status
 * and end-to-end headers, on_body appends data within both byte limits, and on_progress stops when
 * the budget is cancelled. The flags the callbacks set are read after curl_easy_perform, so a
 * refusal reports its own reason rather than libcurl's generic abort error.
 */
#include "share_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace quorv::service {
namespace {

std::string lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Headers the fetcher sets itself (or that belong to one connection) are not passed on.
bool is_hop_header(const std::string& lower_name) {
  // Entries are lowercase, so callers must pass lower(name). Content-encoding and content-length
  // are dropped because CURLOPT_ACCEPT_ENCODING "" makes libcurl decode the body, so those headers
  // would no longer describe it.
  static const std::set<std::string> kHop = {"host",
                                             "connection",
                                             "content-length",
                                             "accept-encoding",
                                             "transfer-encoding",
                                             "keep-alive",
                                             "te",
                                             "upgrade",
                                             "proxy-connection",
                                             "proxy-authorization",
                                             "content-encoding"};
  return kHop.contains(lower_name);
}

// One per transfer, living on fetch()'s stack. The budget is shared with the page's other fetches,
// which is why its counters are atomics; status and headers describe only the last response.
struct Transfer {
  FetchBudget& budget;
  bool allow_private = false;
  std::string body;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  bool refused_address = false;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // fetch_add returns the old value, so total includes this chunk. Example: 23 MiB already read
  // plus a 2 MiB chunk gives 25 MiB, above the default 24 MiB, so the transfer stops. The bytes
  // are counted even when the chunk is refused.
  const std::size_t total = transfer.budget.bytes.fetch_add(n) + n;
  if (transfer.body.size() + n > transfer.budget.max_response_bytes ||
      total > transfer.budget.max_total_bytes) {
    transfer.too_large = true;
    transfer.budget.exceeded = true;
    // Returning less than n makes libcurl fail with a write error; too_large lets fetch() report
    // the real reason.
    return 0;  // aborts the transfer
  }
  transfer.body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response (after "100 Continue", say): only the last one counts.
    transfer.headers.clear();
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      // Takes the three characters after the first space, so "HTTP/1.1 404 Not Found" gives 404
      // and "HTTP/2 200" gives 200. atoi yields 0 if they are not digits.
      transfer.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    }
    return n;
  }
  const auto colon = line.find(':');
  // Skips the blank line that ends the headers, any line without a colon, and a line with an empty
  // name.
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string name(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // The name keeps its original case; only the hop check uses the lowercase form.
  if (!is_hop_header(lower(name))) transfer.headers.emplace_back(std::move(name), value);
  return n;
}

// Called once connected, before the request goes out: the address actually reached must be public.
int on_connected(void* user, char* primary_ip, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  // primary_ip is the numeric address actually connected to, so a listed host name that resolves
  // to a private address is still caught. Returning CURL_PREREQFUNC_ABORT stops the transfer
  // before the request is sent.
  if (transfer.allow_private || is_public_address_text(primary_ip)) return CURL_PREREQFUNC_OK;
  transfer.refused_address = true;
  return CURL_PREREQFUNC_ABORT;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer. libcurl calls this only because CURLOPT_NOPROGRESS is
  // set to 0.
  return static_cast<Transfer*>(user)->budget.cancelled ? 1 : 0;
}

}  // namespace

void init_share_fetching() {
  static std::once_flag once;
  // call_once makes concurrent first calls initialise libcurl exactly once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool ShareFetcher::allowed(const std::string& address) const {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
  auto part = [&url](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || value == nullptr) {
      return std::nullopt;
    }
    std::string text = value;
    curl_free(value);
    return text;
  };
  const auto scheme = part(CURLUPART_SCHEME);
  const auto host = part(CURLUPART_HOST);
  // A URL with user info (user@host) is refused outright.
  if (!scheme || !host || part(CURLUPART_USER)) return false;
  const std::string s = lower(*scheme);
  if (s != "https" && !(policy_.allow_private && s == "http")) return false;
  if (part(CURLUPART_PORT) && !policy_.allow_private) return false;
  // This is an exact match on the lowercased host, so a subdomain missing from hosts_ is refused,
  // and hosts_ entries must be lowercase to match.
  return hosts_.contains(lower(*host));
}

FetchResponse ShareFetcher::fetch(const FetchRequest& request, FetchBudget& budget) const {
  // The address is checked first, so refused addresses use none of the request budget.
  if (!allowed(request.url)) return {false, 0, {}, {}, "not one of the platform's addresses"};
  // With max_requests 200, the 201st call sees 200 and is refused. The counter still grows on
  // refusals.
  if (budget.requests.fetch_add(1) >= budget.max_requests) {
    budget.exceeded = true;
    return {false, 0, {}, {}, "too many requests"};
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      budget.deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return {false, 0, {}, {}, "out of time"};

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return {false, 0, {}, {}, "cannot start a transfer"};
  CURL* c = curl.get();
  Transfer transfer{budget, policy_.allow_private, {}, 0, {}, false, false};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, policy_.allow_private ? "http,https" : "https");
  // A 3xx response is returned to the page as it is; the page's next request goes through
  // allowed() again.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Ignoring proxies from the environment makes libcurl connect to the host itself, so
  // on_connected sees the real peer.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // NOSIGNAL keeps libcurl from using signals for timeouts, which would not work across threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<long>(left.count(), 10'000)));
  // The empty string accepts every encoding libcurl supports and has it decode the body.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  curl_slist* connect_to = nullptr;
  for (const auto& [host, address] : policy_.pinned) {
    // CONNECT_TO takes "host::address:", meaning any port of host goes to address on that same
    // port. IPv6 literals need brackets: "example.com::[2001:db8::1]:". The pinned address still
    // passes through on_connected.
    const std::string literal =
        address.find(':') != std::string::npos ? "[" + address + "]" : address;
    connect_to = curl_slist_append(connect_to, (host + "::" + literal + ":").c_str());
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_guard(connect_to,
                                                                            &curl_slist_free_all);
  if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to);

  // "Expect:" with no value stops libcurl from sending its default 100-continue header with a
  // body.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  for (const auto& [name, value] : request.headers) {
    // A CR or LF in a name or value would add header lines of its own, so such pairs are dropped.
    if (is_hop_header(lower(name)) || name.find_first_of("\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      continue;
    }
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers,
                                                                           &curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // The size is given explicitly so the body may contain zero bytes. POSTFIELDS does not copy,
    // and request outlives the perform call.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  }

  const CURLcode code = curl_easy_perform(c);
  // These flags come first because both aborts also produce a non-OK code.
  if (transfer.refused_address) return {false, 0, {}, {}, "the host resolved to a private address"};
  if (transfer.too_large) return {false, 0, {}, {}, "the response is too large"};
  if (code != CURLE_OK) return {false, 0, {}, {}, curl_easy_strerror(code)};
  // ok means the transfer finished; the status can still be any HTTP status, 4xx and 5xx included.
  return {true, transfer.status, std::move(transfer.headers), std::move(transfer.body), {}};
}

}  // namespace quorv::service
