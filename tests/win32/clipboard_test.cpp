// The clipboard's Unicode text as the watcher reads it, against the real (wine's) clipboard.
#include <gtest/gtest.h>
#include "platform/win32/win32_api.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32_clipboard.hpp"
#include "probe_process.hpp"

namespace quorv::win32 {
namespace {

// A clipboard format number and the exact bytes to store under it.
struct Format {
  UINT id;
  std::string bytes;
};

// wchar_t is two bytes on Windows, so the two units of ab give 4 bytes, plus 2 for the terminator.
std::string wide_bytes(std::wstring_view text) {
  // With its terminator, as programs put CF_UNICODETEXT.
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  bytes.append(sizeof(wchar_t), '\0');
  return bytes;
}

// The DWORD's four bytes in memory order, which is how the marker formats below carry their value.
std::string dword_bytes(DWORD value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Replaces the clipboard with exactly these formats, as another program would.
void put_formats(const std::vector<Format>& formats) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  for (const auto& format : formats) {
    // SetClipboardData takes moveable global memory. Once the call succeeds the clipboard owns the
    // block, so the block is not freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, format.bytes.size());
    std::memcpy(GlobalLock(block), format.bytes.data(), format.bytes.size());
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(format.id, block), nullptr);
  }
  CloseClipboard();
}

TEST(Win32Clipboard, ChineseTextMakesTheRoundTrip) {
  const std::string text = "把这段回答转换成 Word 文档：\n## 标题 😀\n- 第一项";
  // The text mixes CJK characters, a full-width colon, newlines and an emoji outside the basic
  // plane, which UTF-16 stores as a surrogate pair.
  ASSERT_TRUE(write_clipboard_text(text));
  const auto read = make_win32_clipboard()->read();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().kind, ClipboardRead::Kind::Text);
  EXPECT_EQ(read.value().text, text);
}

TEST(Win32Clipboard, ReadsWhatAnotherProgramPutInUtf16) {
  struct Case {
    const char* name;
    std::wstring units;
    std::string expected;
  };
  // Unpaired surrogates are not dropped: each becomes its own three-byte replacement sequence in
  // the UTF-8. A reversed pair counts as two unpaired surrogates.
  const std::vector<Case> cases = {
      {"lone high surrogate", std::wstring{L'a', wchar_t(0xD83D), L'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low surrogate at the end", std::wstring{L'x', wchar_t(0xDE00)}, "x\xEF\xBF\xBD"},
      {"reversed pair", std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a NUL in the middle ends the text", std::wstring(L"前半\0后半", 5), "前半"},
      {"empty text", std::wstring(), ""},
  };
  for (const auto& c : cases) {
    put_formats({{CF_UNICODETEXT, wide_bytes(c.units)}});
    const auto read = make_win32_clipboard()->read();
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(read.value().kind, ClipboardRead::Kind::Text) << c.name;
    EXPECT_EQ(read.value().text, c.expected) << c.name;
  }
}

TEST(Win32Clipboard, NoTextIsAFailureWithTheWatchersText) {
  // A clipboard with no formats at all is a failure, unlike the empty-text case above, which reads
  // as empty text.
  put_formats({});
  const auto empty = make_win32_clipboard()->read();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), kClipboardNoText);

  // A format that only this test registers, standing in for non-text content.
  const UINT picture_like = RegisterClipboardFormatW(L"Quorvix Test Picture");
  put_formats({{picture_like, "\x89PNG"}});
  const auto picture = make_win32_clipboard()->read();
  ASSERT_FALSE(picture);
  EXPECT_EQ(picture.error(), kClipboardNoText);
}

TEST(Win32Clipboard, ContentMarkedDontMonitorIsPrivate) {
  // These registered names mark content that clipboard monitors and the clipboard history should
  // skip. The exclude marker makes the read private whatever its value, while the history marker
  // does so only when its DWORD is 0.
  const UINT exclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  const UINT history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  const std::string secret = wide_bytes(L"hunter2");
  struct Case {
    const char* name;
    std::vector<Format> formats;
    ClipboardRead::Kind expected;
  };
  const std::vector<Case> cases = {
      {"exclude from monitors",
       {{CF_UNICODETEXT, secret}, {exclude, dword_bytes(0)}},
       ClipboardRead::Kind::Private},
      {"not for the history",
       {{CF_UNICODETEXT, secret}, {history, dword_bytes(0)}},
       ClipboardRead::Kind::Private},
      {"history allowed",
       {{CF_UNICODETEXT, secret}, {history, dword_bytes(1)}},
       ClipboardRead::Kind::Text},
  };
  for (const auto& c : cases) {
    put_formats(c.formats);
    const auto read = make_win32_clipboard()->read();
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(read.value().kind, c.expected) << c.name;
    if (c.expected == ClipboardRead::Kind::Private) {
      // A private read carries no text, so the secret is not handed on.
      EXPECT_EQ(read.value().text, "") << c.name;
    }
  }
}

// Another process keeps the clipboard open `hold_ms`; answers the read made meanwhile.
Result<ClipboardRead> read_while_held(int hold_ms) {
  // The event is manual-reset, so once set it stays set for the wait below. An event of this name
  // left over from an earlier run is opened in whatever state it is in, so ResetEvent clears any
  // old signal.
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"QuorvixProbeHoldsClipboard");
  ResetEvent(held);
  HANDLE probe = testing::start_probe(L"hold-clipboard " + std::to_wstring(hold_ms));
  EXPECT_NE(probe, nullptr);
  // The read starts only after the probe signals that it holds the clipboard, or after 30 seconds.
  EXPECT_EQ(WaitForSingleObject(held, 30'000), WAIT_OBJECT_0);
  auto read = make_win32_clipboard()->read();
  // The probe is waited for while messages are pumped, up to 30 seconds, before its handle is
  // closed.
  EXPECT_EQ(testing::wait_pumping(probe, 30'000), 0);
  CloseHandle(probe);
  CloseHandle(held);
  return read;
}

TEST(Win32Clipboard, AClipboardHeldByAnotherProcessFailsAfterTheRetries) {
  ASSERT_TRUE(write_clipboard_text("before"));
  // Six attempts 5 ms apart give up long before two seconds.
  const auto read = read_while_held(2000);
  ASSERT_FALSE(read);
  // The error is the held text, not the no-text one, even though the clipboard does hold text.
  EXPECT_EQ(read.error(), kClipboardHeld);
}

TEST(Win32Clipboard, AClipboardReleasedDuringTheRetriesIsRead) {
  ASSERT_TRUE(write_clipboard_text("after the wait"));
  // The probe lets go while the reader is still retrying: the read then succeeds. A busy machine
  // may let the probe run late, so a few rounds are allowed for one success.
  bool succeeded = false;
  for (int round = 0; round < 5 && !succeeded; ++round) {
    // An 8 ms hold ends within the roughly 25 ms that six attempts 5 ms apart span.
    const auto read = read_while_held(8);
    if (read) {
      EXPECT_EQ(read.value().text, "after the wait");
      succeeded = true;
    }
  }
  EXPECT_TRUE(succeeded);
}

// Runs this thread's messages until `done` or about two seconds have passed.
template <class Done>
bool pump_until(Done done) {
  // 200 rounds of at most 10 ms make the two seconds. done is tested once more after the last
  // round, so a late success still counts.
  for (int round = 0; round < 200 && !done(); ++round) {
    // With no handles this only sleeps until a message arrives or 10 ms pass; the messages are
    // then dispatched on this thread.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return done();
}

TEST(Win32Clipboard, ACopyIsAnnouncedUntilTheWatchEnds) {
  const auto clipboard = make_win32_clipboard();
  int changes = 0;
  ASSERT_TRUE(clipboard->watch_changes([&] { ++changes; }));
  ASSERT_TRUE(write_clipboard_text("第一次复制"));
  EXPECT_TRUE(pump_until([&] { return changes >= 1; }));

  // Passing an empty function ends the watch.
  ASSERT_TRUE(clipboard->watch_changes({}));
  const int seen = changes;
  ASSERT_TRUE(write_clipboard_text("第二次复制"));
  // Pumps for the full two seconds, since the condition never holds, giving a late announcement
  // time to show.
  pump_until([] { return false; });
  EXPECT_EQ(changes, seen);
}

}  // namespace
}  // namespace quorv::win32
