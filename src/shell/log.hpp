#pragma once
// Diagnostics: single lines "[area] text" or "[area] text: error" on standard error. Tests swap in a
// recording log to check the lines.
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorv {

class Log {
 public:
  virtual ~Log() = default;
  virtual void write(std::string_view line) = 0;

  void info(std::string_view area, std::string_view text) { write(line(area, text, {}, false)); }
  void error(std::string_view area, std::string_view text, std::string_view error) {
    write(line(area, text, error, true));
  }

 private:
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on chains of string concatenation.
  static std::string line(std::string_view area, std::string_view text, std::string_view error,
                          bool with_error) {
    std::string out;
    out.reserve(area.size() + text.size() + error.size() + 6);
    out.append("[").append(area).append("] ").append(text);
    if (with_error) out.append(": ").append(error);
    return out;
  }
};

class StderrLog final : public Log {
 public:
  void write(std::string_view line) override {
    std::lock_guard lock(mutex_);
    std::cerr << line << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

class RecordingLog final : public Log {
 public:
  void write(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace quorv
