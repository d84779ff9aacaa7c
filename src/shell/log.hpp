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

  void info(std::string_view area, std::string_view text) {
    write(std::string("[") + std::string(area) + "] " + std::string(text));
  }
  void error(std::string_view area, std::string_view text, std::string_view error) {
    write(std::string("[") + std::string(area) + "] " + std::string(text) + ": " +
          std::string(error));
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
