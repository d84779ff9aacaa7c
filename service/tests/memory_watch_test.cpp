/*
 * Checks that process_tree_memory counts a process's children along with it and gives zero for a
 * reaped pid, and that MemoryWatch runs its action once the tree exceeds its byte bound.
 */
#include "memory_watch.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <vector>

namespace quorv::service {
namespace {

TEST(MemoryWatch, CountsTheChildrenOfAProcess) {
  const std::size_t alone = process_tree_memory(getpid());
  EXPECT_GT(alone, 0u);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // 128 MB, touched, then a word to the parent.
    std::vector<char> block(128u << 20);
    // Only after every byte is written does the child signal, so the parent measures the whole
    // block.
    std::memset(block.data(), 1, block.size());
    [[maybe_unused]] auto w = write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // The 100 MB margin sits under the child's 128 MB, leaving 28 MB of slack.
  EXPECT_GT(process_tree_memory(getpid()), alone + (100u << 20));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(process_tree_memory(child), 0u);  // gone
}

TEST(MemoryWatch, ActsOnceTheTreePassesItsBound) {
  std::promise<void> acted;
  MemoryWatch over(getpid(), 1, [&acted] { acted.set_value(); });
  acted.get_future().wait();
  EXPECT_TRUE(over.tripped());
  // A bound of 2^50 bytes is not reached here, so this action must not run.
  const MemoryWatch under(getpid(), std::size_t{1} << 50, [] { ADD_FAILURE() << "acted"; });
  EXPECT_FALSE(under.tripped());
}

}  // namespace
}  // namespace quorv::service
