// quorvix-service: the reference conversion service on loopback.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "allocator_tuning.hpp"
#include "crypto.hpp"
#include "options.hpp"
#include "server.hpp"
#include "settings_file.hpp"

int main(int argc, char** argv) {
  using namespace quorv::service;
  // Settings files named among the arguments are expanded first, and their errors exit with status
  // 2, the same as bad options.
  const auto args = expand_settings_files(std::vector<std::string>(argv + 1, argv + argc));
  if (!args.args) {
    std::cerr << "quorvix-service: " << args.error << "\n";
    return 2;
  }
  const auto parsed = parse_options(*args.args);
  if (parsed.help) {
    // For help the parser puts the help text in `error`; it goes to standard output with status 0.
    std::cout << parsed.error;
    return 0;
  }
  if (!parsed.options) {
    std::cerr << "quorvix-service: " << parsed.error << "\n";
    return 2;
  }
  tune_allocator();
  const MemoryReturn memory_return;
  if (!init_crypto()) {
    std::cerr << "quorvix-service: libsodium failed to start\n";
    return 1;
  }
  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // The mask is set before the Service starts any thread, so every thread it creates inherits it
  // and SIGINT and SIGTERM are taken only by the sigwait below.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  SystemClock clock;
  Service service(*parsed.options, clock);
  if (const auto error = service.start(); !error.empty()) {
    std::cerr << "quorvix-service: " << error << "\n";
    return 1;
  }
  // The "ready" line with both ports goes to standard output and is flushed by endl, so the
  // process that started the service can read it at once.
  std::cout << "ready " << service.port() << " " << service.files_port() << std::endl;
  std::cerr << "[service] API on http://" << parsed.options->host << ":" << service.port()
            << ", files on " << service.files_origin() << "\n";
  int signal_number = 0;
  // Blocks until SIGINT or SIGTERM arrives, then stops the service before exiting with status 0.
  sigwait(&stop_signals, &signal_number);
  service.stop();
  return 0;
}
