#include "clipboard/clipboard_watcher.hpp"

#include <gtest/gtest.h>

#include <map>

#include "feature_harness.hpp"

namespace quorv {
namespace {

using namespace std::chrono_literals;
using testing::FeatureHarness;
using testing::own_text;
using testing::picture;
using testing::private_text;
using testing::text;

const std::string kAnswer = "# Answer\n\n- one\n- two\n";
const std::string kOther = "## Other\n\n1. first\n2. second\n";
const std::string kLink = "https://chat.deepseek.com/a/chat/s/123";

class ClipboardWatcherTest : public ::testing::Test {
 protected:
  // Scripts the clipboard and runs one cycle per answer.
  void cycles(std::initializer_list<Result<ClipboardRead>> answers) {
    for (const auto& answer : answers) {
      h.fake.clipboard->answers = {answer};
      watcher.run_cycle();
    }
  }
  std::string detected(const std::string& content, const char* kind) {
    return FeatureHarness::event("clipboard-detected", to_json(ClipboardDetection{content, kind}));
  }

  FeatureHarness h;
  ClipboardWatcher watcher{h.services};
};

TEST_F(ClipboardWatcherTest, SameTextTwiceIsOneDetection) {
  cycles({text(kAnswer), text(kAnswer)});
  EXPECT_EQ(h.take_events(), std::vector{detected(kAnswer, "markdown")});
  EXPECT_EQ(h.labels_created(), std::vector<std::string>{kFloatNotify});
  EXPECT_EQ(h.state.clipboard.get()->value(), (ClipboardDetection{kAnswer, "markdown"}));
}

TEST_F(ClipboardWatcherTest, APictureBetweenTheSameTextIsNoChange) {
  cycles({text(kAnswer), picture(), text(kAnswer)});
  EXPECT_EQ(h.take_events().size(), 1u);
}

TEST_F(ClipboardWatcherTest, ProseBetweenTheSameTextDetectsItAgain) {
  cycles({text(kAnswer), text("plain words")});
  // The prose classified as nothing: no event, and the stored detection is still the answer.
  EXPECT_EQ(h.take_events(), std::vector{detected(kAnswer, "markdown")});
  EXPECT_EQ(h.state.clipboard.get()->value(), (ClipboardDetection{kAnswer, "markdown"}));
  cycles({text(kOther), text("more plain words")});
  EXPECT_EQ(h.state.clipboard.get()->value(), (ClipboardDetection{kOther, "markdown"}));
  cycles({text(kOther)});
  EXPECT_EQ(h.take_events(),
            (std::vector{detected(kOther, "markdown"), detected(kOther, "markdown")}));
}

TEST_F(ClipboardWatcherTest, NothingIsReadWhileListeningIsOff) {
  cycles({text(kAnswer)});
  h.take_events();
  h.state.settings.set(AppSettings{false, true, true});
  const int reads = h.fake.clipboard->reads;
  cycles({text(kOther), text(kOther)});
  EXPECT_EQ(h.fake.clipboard->reads, reads);
  // Switched on again: the first read is compared with the last text read before.
  h.state.settings.set(AppSettings{true, true, true});
  cycles({text(kAnswer), text(kOther)});
  EXPECT_EQ(h.take_events(), std::vector{detected(kOther, "markdown")});
}

TEST_F(ClipboardWatcherTest, FailuresAreLoggedAtOneAndEveryTwentieth) {
  h.fake.clipboard->answers = {picture()};
  for (int i = 0; i < 40; ++i) watcher.run_cycle();
  h.fake.clipboard->answers = {Result<ClipboardRead>(fail("busy"))};
  watcher.run_cycle();
  cycles({text("prose"), picture()});
  const std::string described = std::string(": ") + kClipboardNoTextText;
  EXPECT_EQ(h.log.lines(), (std::vector<std::string>{
                               "[clipboard] 读取失败 (第1次)" + described,
                               "[clipboard] 读取失败 (第20次)" + described,
                               "[clipboard] 读取失败 (第40次)" + described,
                               "[clipboard] 读取失败 (第1次)" + described,
                           }));
  EXPECT_TRUE(h.take_events().empty());
}

TEST_F(ClipboardWatcherTest, FloatNotifyOffStillStoresAndSends) {
  h.state.settings.set(AppSettings{true, false, true});
  cycles({text(kAnswer), text(kLink)});
  EXPECT_EQ(h.take_events(), (std::vector{detected(kAnswer, "markdown"), detected(kLink, "link")}));
  EXPECT_TRUE(h.labels_created().empty());
  EXPECT_EQ(h.state.clipboard.get()->value().kind, "link");
}

TEST_F(ClipboardWatcherTest, ALinkBringsTheConvertPanelAndNeverTheNotification) {
  cycles({text("see " + kLink + "。")});
  EXPECT_EQ(h.take_events(), std::vector{detected(kLink, "link")});
  EXPECT_EQ(h.labels_created(), std::vector<std::string>{kConvertPanel});
}

TEST_F(ClipboardWatcherTest, AnExistingNotificationIsShownAndFocusedEvenWhenShowFails) {
  cycles({text(kAnswer)});
  auto window = h.fake.windows->window(kFloatNotify);
  window->visible = window->focused = false;
  window->fail_show = "no show";
  cycles({text(kOther)});
  EXPECT_TRUE(window->focused);
  EXPECT_EQ(h.log.lines().back(), "[window] 显示 float-notify 失败: no show");
}

TEST_F(ClipboardWatcherTest, PrivateContentIsPassedOverLikeAnUnchangedText) {
  cycles({text(kAnswer), private_text(kOther), text(kAnswer)});
  EXPECT_EQ(h.take_events(), std::vector{detected(kAnswer, "markdown")});
  EXPECT_EQ(watcher.failure_count(), 0);
}

TEST_F(ClipboardWatcherTest, TheProgramsOwnCopyIsSeenButNeverDetectedOrShown) {
  cycles({text(kAnswer), own_text(kOther)});
  EXPECT_EQ(h.take_events(), std::vector{detected(kAnswer, "markdown")});
  EXPECT_EQ(h.labels_created(), std::vector<std::string>{kFloatNotify});
  EXPECT_EQ(h.state.clipboard.get()->value(), (ClipboardDetection{kAnswer, "markdown"}));
  // The same text read again (now from another program) is no new copy either; a new text is.
  cycles({text(kOther), text(kAnswer)});
  EXPECT_EQ(h.take_events(), std::vector{detected(kAnswer, "markdown")});
}

TEST_F(ClipboardWatcherTest, FailedHoldersFallBack) {
  // Settings count as on, share hosts as empty, and a detection that cannot be stored is sent.
  h.state.settings.poison();
  h.state.share_hosts.poison();
  h.state.clipboard.poison();
  cycles({text(kLink), text(kAnswer)});
  EXPECT_EQ(h.take_events(), std::vector{detected(kAnswer, "markdown")});
  EXPECT_EQ(h.labels_created(), std::vector<std::string>{kFloatNotify});
}

TEST_F(ClipboardWatcherTest, TheLoopWaitsHalfASecondBeforeEachCycle) {
  h.fake.clipboard->answers = {text(kAnswer)};
  std::vector<std::chrono::milliseconds> waits;
  watcher.run([&](std::chrono::milliseconds interval) {
    waits.push_back(interval);
    return waits.size() <= 3;  // three cycles, then the fake clock stops the loop
  });
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(500)));
  EXPECT_EQ(h.fake.clipboard->reads, 3);
}

// The watcher's loop over a fake clock where the system tells of every copy. A wait lasts its full
// time unless a notice is scripted to cut it short after the given number of cycles.
class QuietClipboardTest : public ClipboardWatcherTest {
 protected:
  using Time = std::chrono::steady_clock::time_point;
  struct Wait {
    std::chrono::milliseconds asked;
    int reads_before;  // reads done when the wait began
  };

  // Runs the loop until `waits` waits have begun; `notice_after` (cycles) ends the waits that began
  // after each numbered wait early, as a copy's notice would.
  void run(std::size_t waits, std::map<std::size_t, int> notice_after = {}) {
    ClipboardWatcher loop(h.services, /*told_of_changes=*/true);
    loop.run(
        [&](std::chrono::milliseconds asked) {
          seen.push_back({asked, h.fake.clipboard->reads});
          if (seen.size() > waits) return false;
          const auto notice = notice_after.find(seen.size());
          now += notice == notice_after.end() ? asked : kClipboardCycle * notice->second + 1ms;
          return true;
        },
        kClipboardCycle, [&] { return now; });
    failures = loop.failure_count();
  }

  Time now{};
  std::vector<Wait> seen;
  int failures = 0;
};

TEST_F(QuietClipboardTest, AnUnchangedTextIsReadOnceEveryThirtySeconds) {
  h.fake.clipboard->answers = {text(kAnswer)};
  run(3);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].asked, 500ms);  // nothing read yet: the first cycle comes at once
  EXPECT_EQ(seen[1].asked, kClipboardCycle * kQuietCycles);
  EXPECT_EQ(seen[2].asked, kClipboardCycle * kQuietCycles);
  EXPECT_EQ(h.fake.clipboard->reads, 3);
  EXPECT_EQ(h.take_events(), std::vector{detected(kAnswer, "markdown")});
}

TEST_F(QuietClipboardTest, AnEmptyClipboardIsLoggedOnTheSameCyclesAsWhenPolled) {
  h.fake.clipboard->answers = {picture()};
  run(3);
  // Three reads stand for the 40 cycles of a poll: failures 1, 20 and 40, each logged when due.
  EXPECT_EQ(h.fake.clipboard->reads, 3);
  EXPECT_EQ(failures, 40);
  EXPECT_EQ(seen[1].asked, kClipboardCycle * 19);
  EXPECT_EQ(seen[2].asked, kClipboardCycle * 20);
  const std::string described = std::string(": ") + kClipboardNoTextText;
  EXPECT_EQ(h.log.lines(), (std::vector<std::string>{
                               "[clipboard] 读取失败 (第1次)" + described,
                               "[clipboard] 读取失败 (第20次)" + described,
                               "[clipboard] 读取失败 (第40次)" + described,
                           }));
}

TEST_F(QuietClipboardTest, ANoticeEndsTheSleepAndCountsOnlyTheCyclesThatPassed) {
  // A picture, then after three and a half cycles a copy of an answer.
  h.fake.clipboard->answers = {picture(), text(kAnswer)};
  run(2, {{2, 3}});
  // Failures 1 (read), 2 and 3 (slept through), then the answer: the count starts again.
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(h.fake.clipboard->reads, 2);
  EXPECT_EQ(h.take_events(), std::vector{detected(kAnswer, "markdown")});
  EXPECT_EQ(h.log.lines().size(), 1u);
}

TEST_F(QuietClipboardTest, ListeningOffAndFailedReadsKeepTheHalfSecondCycle) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"listening off",
       [&] {
         h.state.settings.set(AppSettings{false, true, true});
       }},
      {"read fails", [&] { h.fake.clipboard->answers = {Result<ClipboardRead>(fail("busy"))}; }},
  };
  for (const auto& [name, arrange] : cases) {
    SCOPED_TRACE(name);
    seen.clear();
    h.state.settings.set(AppSettings{});
    h.fake.clipboard->answers = {text(kAnswer)};
    arrange();
    run(3);
    for (const auto& wait : seen) EXPECT_EQ(wait.asked, 500ms);
  }
}

}  // namespace
}  // namespace quorv
