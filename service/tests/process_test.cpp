// The executables as users start them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "crypto.hpp"
#include "subprocess.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

// Starts the service on port 0 for both its listeners and reads the first line it prints through a
// pipe. That line must be "ready <port> <files port>", and the first port must answer a public
// endpoint.
TEST(ServiceProcess, PrintsReadyWithFreePortsAndAnswers) {
  TempDir dir;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In the child, standard output goes to the pipe. Both pipe ends are then closed, so only the
    // service itself holds the write end.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const std::string data = (dir.path() / "data").string();
    execl(QUORV_SERVICE_EXECUTABLE, QUORV_SERVICE_EXECUTABLE, "--data-dir", data.c_str(), "--port",
          "0", "--files-port", "0", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves the forked copy of the test process without
    // running exit handlers or flushing buffers it shares with the parent.
    _exit(127);
  }
  // The parent closes its write end, so fgets sees end of file instead of blocking if the child
  // dies without printing.
  close(out[1]);
  FILE* stream = fdopen(out[0], "r");
  char line[128] = {};
  const bool got = fgets(line, sizeof line, stream) != nullptr;
  int port = 0;
  int files_port = 0;
  const bool parsed = got && std::sscanf(line, "ready %d %d", &port, &files_port) == 2;
  if (parsed) {
    httplib::Client client("127.0.0.1", port);
    const auto res = client.Get("/v11/public/share-platforms");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(port, files_port);
  }
  // Stops the service with SIGTERM and reaps it. The final check expects exit status 0, an orderly
  // shutdown on that signal.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  fclose(stream);
  EXPECT_TRUE(parsed) << line;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// No arguments at all, a port above 65535, an unknown option, and an option missing its value.
// Each must exit with status 2 and an error naming the program.
TEST(ServiceProcess, BadArgumentsAreRefused) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--data-dir", "/tmp/x", "--port", "70000"},
                                               {"--data-dir", "/tmp/x", "--bogus", "1"},
                                               {"--data-dir"}}) {
    std::vector<std::string> argv{QUORV_SERVICE_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = run_process(argv, {}, std::chrono::seconds(20));
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("quorvix-service:"), std::string::npos);
  }
}

// Both help flags must exit 0 and list all four commands. Running the tool with no arguments must
// fail.
TEST(SignTool, HelpExitsZeroAndNamesEveryCommand) {
  for (const char* flag : {"--help", "-h"}) {
    const auto r = run_process({QUORV_SIGN_EXECUTABLE, flag}, {}, std::chrono::seconds(20));
    EXPECT_EQ(r.exit_code, 0) << flag << r.err;
    for (const char* command : {"keygen", "sign", "verify", "pubkey-base64"}) {
      EXPECT_NE(r.out.find(command), std::string::npos) << command;
    }
  }
  EXPECT_NE(run_process({QUORV_SIGN_EXECUTABLE}, {}, std::chrono::seconds(20)).exit_code, 0);
}

// keygen writes both key files and prints the public key in base64 on its first line, expected to
// be 152 characters long.
TEST(SignTool, KeygenSignVerify) {
  TempDir dir;
  const auto sk = (dir.path() / "k.key").string();
  const auto pk = (dir.path() / "k.pub").string();
  const auto pkg = (dir.path() / "setup.exe").string();
  std::ofstream(pkg) << "installer";
  const auto keygen =
      run_process({QUORV_SIGN_EXECUTABLE, "keygen", "--secret-key", sk, "--public-key", pk}, {},
                  std::chrono::seconds(20));
  ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
  const std::string base64_key = keygen.out.substr(0, keygen.out.find('\n'));
  EXPECT_EQ(base64_key.size(), 152u);
  // The secret key file must not be readable by other users.
  EXPECT_EQ(std::filesystem::status(sk).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
  // Refuses to overwrite a key by accident.
  EXPECT_NE(run_process({QUORV_SIGN_EXECUTABLE, "keygen", "--secret-key", sk, "--public-key", pk},
                        {}, std::chrono::seconds(20))
                .exit_code,
            0);
  ASSERT_EQ(run_process({QUORV_SIGN_EXECUTABLE, "sign", "--secret-key", sk, pkg}, {},
                        std::chrono::seconds(20))
                .exit_code,
            0);
  // Verifies against the printed base64 key. The tampered check below uses the public key file
  // instead, so both ways of passing the key are covered.
  EXPECT_EQ(run_process({QUORV_SIGN_EXECUTABLE, "verify", "--public-key-base64", base64_key, pkg},
                        {}, std::chrono::seconds(20))
                .exit_code,
            0);
  // Appending to the package changes its contents, so verification must fail with a "does not
  // match" error.
  std::ofstream(pkg, std::ios::app) << "tampered";
  const auto tampered = run_process({QUORV_SIGN_EXECUTABLE, "verify", "--public-key", pk, pkg}, {},
                                    std::chrono::seconds(20));
  EXPECT_NE(tampered.exit_code, 0);
  EXPECT_NE(tampered.err.find("does not match"), std::string::npos);
}

}  // namespace
}  // namespace quorv::service::test
