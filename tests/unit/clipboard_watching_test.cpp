// The watcher as the host runs it: on its own thread, woken by the clipboard's change notices, with
// the half-second poll as the fallback. The cycle's rules must hold whichever of the two runs it.
#include "clipboard/watch_clipboard.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "clipboard/cycle_wakeup.hpp"
#include "feature_harness.hpp"

namespace quorv {
namespace {

using namespace std::chrono_literals;
using testing::FeatureHarness;
using testing::picture;
using testing::private_text;
using testing::text;

const std::string kAnswer = "# Answer\n\n- one\n- two\n";
const std::string kOther = "## Other\n\n1. first\n2. second\n";
const std::string kThird = "### Third\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";

// Long enough that no poll runs during a test: whatever is seen came through a notice.
constexpr auto kNoPoll = std::chrono::hours(1);

// Waits for a condition that another thread brings about; false after a generous limit (a stuck
// watcher fails the test instead of hanging it).
template <typename Done>
bool eventually(Done done) {
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class ClipboardWatchingTest : public ::testing::Test {
 protected:
  std::string detected(const std::string& content) {
    return FeatureHarness::event("clipboard-detected",
                                 to_json(ClipboardDetection{content, "markdown"}));
  }
  // A copy as the system reports it: the new content, then the notice, and a wait until the
  // watcher's cycle has read it (a later notice then starts a cycle of its own).
  void copy(Result<ClipboardRead> content) {
    const int reads = h.fake.clipboard->read_count();
    h.fake.clipboard->set_answer(std::move(content));
    h.fake.clipboard->notify_change();
    ASSERT_TRUE(eventually([&] { return h.fake.clipboard->read_count() > reads; }));
  }
  // The detections sent so far, once there are at least `count` of them.
  std::vector<std::string> detections(std::size_t count) {
    EXPECT_TRUE(eventually([&] {
      for (auto& event : h.take_events()) seen_.push_back(std::move(event));
      return seen_.size() >= count;
    }));
    return seen_;
  }
  std::vector<std::string> failure_lines() const {
    std::vector<std::string> lines;
    for (const auto& line : h.log.lines()) {
      if (line.starts_with("[clipboard]")) lines.push_back(line);
    }
    return lines;
  }

  FeatureHarness h;
  std::vector<std::string> seen_;
};

TEST_F(ClipboardWatchingTest, ACopyIsSeenThroughTheNoticeWithoutWaitingForThePoll) {
  start_clipboard_watching(h.services, kNoPoll);
  copy(text(kAnswer));
  EXPECT_EQ(detections(1), std::vector{detected(kAnswer)});
  EXPECT_EQ(h.labels_created(), std::vector<std::string>{kFloatNotify});
}

TEST_F(ClipboardWatchingTest, NoticeAndPollOnTheSameTextMakeOneDetection) {
  start_clipboard_watching(h.services, 2ms);
  copy(text(kAnswer));
  const int reads = h.fake.clipboard->read_count();
  // Several polls read the same text after the notice's cycle...
  ASSERT_TRUE(eventually([&] { return h.fake.clipboard->read_count() >= reads + 5; }));
  // ...and a second notice for the same text (a program that copies it again) changes nothing.
  copy(text(kAnswer));
  // The next text is detected after them; any second detection of the answer would come first.
  copy(text(kOther));
  EXPECT_EQ(detections(2), (std::vector{detected(kAnswer), detected(kOther)}));
}

TEST_F(ClipboardWatchingTest, FailedReadsAreCountedOnNoticesToo) {
  start_clipboard_watching(h.services, kNoPoll);
  for (int i = 0; i < 20; ++i) copy(picture());
  const std::string described = std::string(": ") + kClipboardNoTextText;
  ASSERT_TRUE(eventually([&] { return failure_lines().size() == 2; }));
  EXPECT_EQ(failure_lines(), (std::vector<std::string>{
                                 "[clipboard] 读取失败 (第1次)" + described,
                                 "[clipboard] 读取失败 (第20次)" + described,
                             }));
  // A text read restarts the count.
  copy(text(kAnswer));
  copy(picture());
  ASSERT_TRUE(eventually([&] { return failure_lines().size() == 3; }));
  EXPECT_EQ(failure_lines().back(), "[clipboard] 读取失败 (第1次)" + described);
}

TEST_F(ClipboardWatchingTest, PrivateContentIsPassedOverOnANotice) {
  start_clipboard_watching(h.services, kNoPoll);
  copy(text(kAnswer));
  copy(private_text(kOther));
  // Private content did not become the previous text: the answer again is no change.
  copy(text(kAnswer));
  copy(text(kThird));
  EXPECT_EQ(detections(2), (std::vector{detected(kAnswer), detected(kThird)}));
  EXPECT_TRUE(failure_lines().empty());
}

TEST_F(ClipboardWatchingTest, WithoutNoticesThePollStillSeesACopy) {
  h.fake.clipboard->tells_changes = false;
  start_clipboard_watching(h.services, 2ms);
  EXPECT_FALSE(h.fake.clipboard->change_listener);
  h.fake.clipboard->set_answer(text(kAnswer));
  EXPECT_EQ(detections(1), std::vector{detected(kAnswer)});
}

TEST(CycleWakeupTest, AWakeBeforeTheWaitIsKeptAndSeveralFoldIntoOne) {
  CycleWakeup wakeup;
  std::stop_source stop;
  wakeup.wake();
  wakeup.wake();
  // Returns at once although the wait is an hour long; a lost wake would hang here.
  EXPECT_TRUE(wakeup.wait(stop.get_token(), kNoPoll));
  // Both wakes were used by that one wait: the next one waits its time.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(wakeup.wait(stop.get_token(), 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms);
}

TEST(CycleWakeupTest, AWakeFromAnotherThreadEndsTheWaitAndStopEndsTheLoop) {
  CycleWakeup wakeup;
  std::stop_source stop;
  std::jthread waker([&] { wakeup.wake(); });
  EXPECT_TRUE(wakeup.wait(stop.get_token(), kNoPoll));
  std::jthread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(wakeup.wait(stop.get_token(), kNoPoll));
}

}  // namespace
}  // namespace quorv
