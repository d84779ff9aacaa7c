#pragma once
// Calling shell facilities the way a page does: through the command table with the built-in
// permission set, from a named window, waiting for the one answer (which may come from a worker).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "shell/command_registry.hpp"
#include "unique_temp_dir.hpp"

namespace quorv::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() : path_(make_unique_temp_dir("quorv-facility-")) {}
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The message a reply or event script hands the page, as the page reads it: the script is
// `window.__quorvReceive(JSON.parse("<JSON text>"));`. Null for any other script.
inline Json page_message_of(const std::string& script) {
  const std::string open = "window.__quorvReceive(JSON.parse(";
  const std::string close = "));";
  if (!script.starts_with(open) || !script.ends_with(close)) return nullptr;
  const std::string literal =
      script.substr(open.size(), script.size() - open.size() - close.size());
  return Json::parse(Json::parse(literal).get<std::string>());
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Starts one call; the future holds its answer.
inline std::future<Result<Json>> start_call(const CommandRegistry& commands,
                                            const std::string& window, const std::string& name,
                                            Json args) {
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  auto future = answer->get_future();
  commands.dispatch(name, Args(name, std::move(args)), CallContext{window},
                    [answer](Result<Json> result) { answer->set_value(std::move(result)); });
  return future;
}

// One call and its answer. A call that never answers fails the test instead of hanging it.
inline Result<Json> call(const CommandRegistry& commands, const std::string& window,
                         const std::string& name, Json args = Json::object()) {
  auto future = start_call(commands, window, name, std::move(args));
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    return fail("test harness: no answer from " + name);
  }
  return future.get();
}

inline Result<Json> wait_answer(std::future<Result<Json>>& future) {
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    return fail("test harness: no answer");
  }
  return future.get();
}

}  // namespace quorv::testing
