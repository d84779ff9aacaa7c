// The single-instance guard between two processes.
#include <gtest/gtest.h>
#include "platform/win32/win32_api.hpp"

#include "platform/win32/win32_platform_parts.hpp"
#include "probe_process.hpp"

namespace quorv::win32 {
namespace {

// Exit codes the probe ends with to report the role it was given.
constexpr int kProbePrimary = 10;
constexpr int kProbeSecondary = 11;

// The process id keeps identifiers of test runs going on side by side apart, and the suffix keeps
// this file's two tests apart.
std::string test_identifier(const char* suffix) {
  return "com.quorv.test." + std::to_string(GetCurrentProcessId()) + "." + suffix;
}

TEST(Win32SingleInstance, ASecondProcessHandsOverAndTheFirstIsCalled) {
  const std::string identifier = test_identifier("handover");
  int second_starts = 0;
  auto instance = make_single_instance();
  char program[] = "Quorvix.exe";
  char* argv[] = {program};
  // The callback counts hand-overs from later copies; argc is 1, with only the program name.
  const auto role = instance->acquire(identifier, 1, argv, [&] { ++second_starts; });
  ASSERT_TRUE(role) << role.error();
  ASSERT_EQ(role.value(), InstanceRole::Primary);

  // Two copies in turn: each must end as secondary and raise the count, to 1 and then 2, before
  // the next one starts.
  for (int copy = 1; copy <= 2; ++copy) {
    HANDLE probe =
        testing::start_probe(L"instance " + std::wstring(identifier.begin(), identifier.end()));
    ASSERT_NE(probe, nullptr);
    // The hand-over is a message to this thread's window: the wait runs messages.
    EXPECT_EQ(testing::wait_pumping(probe, 30'000), kProbeSecondary);
    CloseHandle(probe);
    EXPECT_EQ(second_starts, copy);
  }
}

TEST(Win32SingleInstance, AnotherIdentifierIsItsOwnPrimaryAndTheClaimEndsWithTheGuard) {
  const std::string identifier = test_identifier("released");
  {
    // The enclosing block destroys the guard before the probe starts.
    auto instance = make_single_instance();
    char program[] = "Quorvix.exe";
    char* argv[] = {program};
    // value_or turns a failed acquire into Secondary, so the check fails instead of reading an
    // absent value.
    ASSERT_EQ(instance->acquire(identifier, 1, argv, [] {}).value_or(InstanceRole::Secondary),
              InstanceRole::Primary);
  }
  // The first guard is gone: the next copy is the primary again.
  HANDLE probe =
      testing::start_probe(L"instance " + std::wstring(identifier.begin(), identifier.end()));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(testing::wait_pumping(probe, 30'000), kProbePrimary);
  CloseHandle(probe);
}

}  // namespace
}  // namespace quorv::win32
