/*
 * Tests StoreFiles, a set of named JSON key–value stores kept in one folder. Every window's
 * store.* commands work on the same in-memory copy, and the file is written only on save. Each
 * store loads on first use and keeps keys in the order they were first set. Names must be bare
 * file names of limited length. A file that cannot be parsed, or whose top level is not an object,
 * is renamed aside with a ".broken-" name, and the store then starts empty. A file that cannot be
 * read at all blocks the store instead. Saving goes through a ".tmp-" file, so a crash or a failed
 * write leaves the old file in place. The remaining tests cover concurrent use from several
 * threads and the exact error texts for bad calls.
 */
#include "shell/store_files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <thread>

#include "facility_test_support.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::read_text;
using testing::write_text;

// Only file names are kept, and they are sorted, so comparisons do not depend on directory order.
// The folder must exist, or fs::directory_iterator throws.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Used to find set-aside and temporary files whose suffixes vary.
std::vector<fs::path> files_starting_with(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> out;
  for (const auto& name : files_in(folder)) {
    if (name.string().starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// Members are built in declaration order, so temp and log exist before stores uses them. The store
// folder is a subfolder that does not exist until something is saved.
class StoreFilesTest : public ::testing::Test {
 protected:
  StoreFilesTest() { register_store_commands(commands, stores); }
  fs::path file(const std::string& name) const { return stores.folder() / name; }

  testing::TempFolder temp;
  RecordingLog log;
  StoreFiles stores{temp.path() / "com.quorv.desktop", log};
  CommandRegistry commands{PermissionSet::built_in()};
};

// store.set from one window is seen by store.get from another because both reach the same
// StoreFiles.
TEST_F(StoreFilesTest, BothWindowsSeeOneStoreBeforeAnythingIsSaved) {
  ASSERT_TRUE(call(commands, "convert-panel", "store.load", {{"path", "settings.json"}}).ok());
  ASSERT_TRUE(call(commands, "convert-panel", "store.set",
                   {{"path", "settings.json"}, {"key", "quickFormat"}, {"value", "pdf"}})
                  .ok());
  auto seen = call(commands, "float-notify", "store.get",
                   {{"path", "settings.json"}, {"key", "quickFormat"}});
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen.value().dump(), R"({"exists":true,"value":"pdf"})");
  EXPECT_FALSE(fs::exists(file("settings.json")));  // nothing is written until save
}

TEST_F(StoreFilesTest, CommandsAnswerInTheDocumentedShapes) {
  const Json store{{"path", "auth.json"}};
  // Merges a command's extra arguments into the object that names the store.
  auto with = [&store](Json extra) {
    Json args = store;
    args.update(extra);
    return args;
  };
  // Keys keep the order they were first set in; overwriting keeps the place.
  for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{
           {"token", "t1"}, {"device", "desktop_1"}, {"user", {{"id", 7}}}, {"token", "t2"}}) {
    ASSERT_TRUE(
        call(commands, "convert-panel", "store.set", with({{"key", key}, {"value", value}})).ok());
  }
  // A key set to null still counts as present: it is included in length 4 and store.get reports
  // exists true.
  ASSERT_TRUE(
      call(commands, "convert-panel", "store.set", with({{"key", "refresh"}, {"value", nullptr}}))
          .ok());

  struct Case {
    const char* command;
    Json extra;
    const char* expected;
  };
  // Rows run in order and build on each other. The first delete answers true, the repeat answers
  // false, and the final keys list lacks the deleted key.
  const Case cases[] = {
      {"store.keys", Json::object(), R"(["token","device","user","refresh"])"},
      {"store.values", Json::object(), R"(["t2","desktop_1",{"id":7},null])"},
      {"store.entries", Json::object(),
       R"([["token","t2"],["device","desktop_1"],["user",{"id":7}],["refresh",null]])"},
      {"store.length", Json::object(), "4"},
      {"store.get", {{"key", "refresh"}}, R"({"exists":true,"value":null})"},
      {"store.get", {{"key", "missing"}}, R"({"exists":false,"value":null})"},
      {"store.has", {{"key", "device"}}, "true"},
      {"store.has", {{"key", "missing"}}, "false"},
      {"store.get_store", Json::object(), R"("auth.json")"},
      {"store.delete", {{"key", "device"}}, "true"},
      {"store.delete", {{"key", "device"}}, "false"},
      {"store.keys", Json::object(), R"(["token","user","refresh"])"},
  };
  for (const auto& c : cases) {
    auto answer = call(commands, "float-notify", c.command, with(c.extra));
    ASSERT_TRUE(answer.ok()) << c.command << ": " << answer.error();
    EXPECT_EQ(answer.value().dump(), c.expected) << c.command << " " << c.extra.dump();
  }
  // store.get_store answers null for a store that was never loaded, and the store's name for a
  // loaded one.
  auto unloaded = call(commands, "float-notify", "store.get_store", {{"path", "track.json"}});
  ASSERT_TRUE(unloaded.ok());
  EXPECT_TRUE(unloaded.value().is_null());
}

TEST_F(StoreFilesTest, SaveWritesTheFileAndANewHostReadsItBackInOrder) {
  ASSERT_TRUE(stores.set("settings.json", "shortcuts", {{"word", "CmdOrCtrl+Alt+Digit1"}}).ok());
  ASSERT_TRUE(stores.set("settings.json", "downloadDir", nullptr).ok());
  ASSERT_TRUE(stores.set("settings.json", "autostart", false).ok());
  ASSERT_TRUE(stores.save("settings.json").ok());  // the folder did not exist yet
  ASSERT_TRUE(fs::exists(file("settings.json")));
  EXPECT_EQ(files_in(stores.folder()), std::vector<fs::path>{"settings.json"});

  RecordingLog other_log;
  // A second StoreFiles on the same folder reads the saved file on first use. It gets the keys
  // back in the order they were saved.
  StoreFiles restarted(stores.folder(), other_log);
  auto keys = restarted.keys("settings.json");  // not loaded yet: loaded on first use
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(keys.value(), (std::vector<std::string>{"shortcuts", "downloadDir", "autostart"}));
  EXPECT_EQ(restarted.get("settings.json", "shortcuts").value(),
            Json({{"word", "CmdOrCtrl+Alt+Digit1"}}));
}

TEST_F(StoreFilesTest, ReloadDropsUnsavedChangesAndClearEmptiesTheFileOnSave) {
  ASSERT_TRUE(stores.set("track.json", "installed", true).ok());
  ASSERT_TRUE(stores.save("track.json").ok());
  ASSERT_TRUE(stores.set("track.json", "last_active", "2026-12-15").ok());
  // reload rereads the file, dropping the unsaved key set after the last save.
  ASSERT_TRUE(stores.reload("track.json").ok());
  EXPECT_EQ(stores.keys("track.json").value(), std::vector<std::string>{"installed"});

  // Both clear and reset empty the store in memory, and the following save writes an empty object.
  for (const char* command : {"store.clear", "store.reset"}) {
    ASSERT_TRUE(stores.set("track.json", "installed", true).ok());
    ASSERT_TRUE(call(commands, "convert-panel", command, {{"path", "track.json"}}).ok());
    EXPECT_EQ(stores.length("track.json").value(), 0u) << command;
  }
  ASSERT_TRUE(stores.save("track.json").ok());
  EXPECT_EQ(Json::parse(read_text(file("track.json"))), Json::object());
}

TEST_F(StoreFilesTest, NamesThatAreNotBareFileNamesAreRefused) {
  // Refused names include parent references, either separator, absolute and drive-prefixed paths,
  // dot names, the empty name, an embedded NUL (built with an explicit length of 3 so it is not
  // cut short) and an invalid byte.
  const std::string refused[] = {"../settings.json",
                                 "a/b.json",
                                 "a\\b.json",
                                 "/etc/passwd",
                                 "C:settings.json",
                                 "C:\\x.json",
                                 "..",
                                 ".",
                                 "",
                                 std::string("a\0b", 3),
                                 "a/\xff.json"};
  for (const auto& name : refused) {
    auto answer =
        call(commands, "convert-panel", "store.set", {{"path", name}, {"key", "k"}, {"value", 1}});
    ASSERT_FALSE(answer.ok()) << name;
    EXPECT_NE(answer.error().find("is not a bare file name"), std::string::npos) << answer.error();
    EXPECT_FALSE(stores.save(name).ok()) << name;
  }
  // Refusal happens before any folder is created.
  EXPECT_FALSE(fs::exists(stores.folder()));  // nothing was written anywhere
  EXPECT_FALSE(fs::exists(temp.path() / "settings.json"));

  // Dots inside a name, hyphens and a missing extension are all acceptable.
  for (const char* name : {"settings.json", "a..b.json", "share-platforms.json", "no-extension"}) {
    EXPECT_TRUE(stores.set(name, "k", 1).ok()) << name;
    EXPECT_TRUE(stores.save(name).ok()) << name;
  }
}

TEST_F(StoreFilesTest, NamesAreAsLongAsTheyCanStillBeSaved) {
  // The longest name still fits its temporary file and its set-aside name in 255 bytes.
  const std::string longest = std::string(kMaxStoreNameBytes - 5, 'n') + ".json";
  ASSERT_TRUE(stores.set(longest, "k", 1).ok());
  ASSERT_TRUE(stores.save(longest).ok());
  write_text(file(longest), "{broken");
  StoreFiles fresh(stores.folder(), log);
  // Loading the broken file must be able to rename it aside under the longer ".broken-" name.
  ASSERT_TRUE(fresh.load(longest).ok());
  EXPECT_EQ(files_starting_with(stores.folder(), longest + ".broken-").size(), 1u);

  // One byte over the limit, 255 bytes and 4096 bytes are all refused with the exact size.
  // is_loaded fails too, so the length check comes before any lookup.
  for (const std::size_t size : {kMaxStoreNameBytes + 1, std::size_t{255}, std::size_t{4096}}) {
    const std::string name = std::string(size - 5, 'n') + ".json";
    auto answer =
        call(commands, "convert-panel", "store.set", {{"path", name}, {"key", "k"}, {"value", 1}});
    ASSERT_FALSE(answer.ok()) << size;
    EXPECT_EQ(answer.error(), "store name is " + std::to_string(size) + " bytes long, at most " +
                                  std::to_string(kMaxStoreNameBytes));
    EXPECT_FALSE(stores.is_loaded(name).ok());
  }
}

TEST_F(StoreFilesTest, AFileNestedBeyondTheLimitIsSetAsideAndSavesStayCompact) {
  fs::create_directories(stores.folder());
  // 20000 nested arrays is far past the 128-level limit the log message names. The load still
  // succeeds, with an empty store and the file set aside.
  write_text(file("deep.json"),
             "{\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}");
  ASSERT_TRUE(stores.load("deep.json").ok());
  EXPECT_EQ(stores.length("deep.json").value(), 0u);
  ASSERT_EQ(files_starting_with(stores.folder(), "deep.json.broken-").size(), 1u);
  EXPECT_NE(log.lines().back().find("nested deeper than 128 levels"), std::string::npos);

  // The deepest value a page can store is written without indentation that grows with depth.
  Json value = "leaf";
  // 120 arrays, plus the top-level object, stay within the limit.
  for (int level = 0; level < 120; ++level) value = Json::array({value});
  ASSERT_TRUE(stores.set("deep.json", "a", value).ok());
  ASSERT_TRUE(stores.save("deep.json").ok());
  // The saved file is the compact dump followed by one newline, with no indentation.
  EXPECT_EQ(read_text(file("deep.json")), "{\"a\":" + value.dump() + "}\n");
  StoreFiles fresh(stores.folder(), log);
  EXPECT_EQ(fresh.get("deep.json", "a").value(), value);
}

TEST_F(StoreFilesTest, ABrokenFileIsSetAsideAndTheStoreStartsEmpty) {
  // The contents cover truncated JSON, non-object top levels, an empty file, invalid bytes and an
  // unpaired surrogate escape. Every one must be set aside.
  const std::string contents[] = {"{\"clipboardListening\": tru",
                                  "[1, 2]",
                                  "\"text\"",
                                  "42",
                                  "null",
                                  "",
                                  "\xff\xfe{}",
                                  "{\"token\": \"\xff\"}",
                                  "{\"token\": \"\\ud800\"}"};
  for (const auto& broken : contents) {
    // Clearing the folder each round ensures only this round's set-aside file is counted.
    fs::remove_all(stores.folder());
    fs::create_directories(stores.folder());
    write_text(file("settings.json"), broken);
    RecordingLog start_log;
    StoreFiles fresh(stores.folder(), start_log);

    ASSERT_TRUE(fresh.load("settings.json").ok()) << broken;
    EXPECT_EQ(fresh.length("settings.json").value(), 0u) << broken;
    const auto aside = files_starting_with(stores.folder(), "settings.json.broken-");
    ASSERT_EQ(aside.size(), 1u) << broken;
    EXPECT_EQ(read_text(stores.folder() / aside[0]), broken);  // the content is still on disk
    // Exactly one log line is written. It starts with "[store] " and names the set-aside file.
    ASSERT_EQ(start_log.lines().size(), 1u);
    EXPECT_TRUE(start_log.lines()[0].starts_with("[store] ")) << start_log.lines()[0];
    EXPECT_NE(start_log.lines()[0].find(aside[0].string()), std::string::npos);

    // Saving afterwards writes a new file and leaves the broken one alone.
    ASSERT_TRUE(fresh.set("settings.json", "floatNotify", false).ok());
    ASSERT_TRUE(fresh.save("settings.json").ok());
    EXPECT_EQ(read_text(stores.folder() / aside[0]), broken);
    EXPECT_EQ(Json::parse(read_text(file("settings.json"))), Json({{"floatNotify", false}}));
  }
}

TEST_F(StoreFilesTest, AFileThatCannotBeReadIsNeitherEmptiedNorReplaced) {
  // A folder where the store file should be: reading fails, and the store must not start empty
  // (a later save would otherwise replace whatever is there).
  fs::create_directories(file("auth.json") / "keep");
  auto loaded = call(commands, "convert-panel", "store.load", {{"path", "auth.json"}});
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().find("cannot read store auth.json"), std::string::npos);
  // After a read failure, set and save also fail, so the existing entry on disk is never
  // overwritten.
  EXPECT_FALSE(stores.set("auth.json", "token", "t").ok());
  EXPECT_FALSE(stores.save("auth.json").ok());
  EXPECT_TRUE(fs::exists(file("auth.json") / "keep"));
}

#ifndef _WIN32
// POSIX file size limits stand in for a crash and a full disk here.
// A crash in the middle of writing: the process is killed by the kernel (file size limit) while
// the new content is half written.
TEST_F(StoreFilesTest, ACrashMidSaveLeavesTheOldFileIntact) {
  ASSERT_TRUE(stores.set("settings.json", "quickFormat", "word").ok());
  ASSERT_TRUE(stores.save("settings.json").ok());
  const std::string before = read_text(file("settings.json"));

  ASSERT_TRUE(stores.set("settings.json", "quickFormat", "excel").ok());
  // The 64 KiB padding makes the new content larger than the 4096-byte limit, so the write runs
  // past it.
  ASSERT_TRUE(stores.set("settings.json", "padding", std::string(64 * 1024, 'x')).ok());
  // EXPECT_EXIT runs this in a child process, so the size limit and the kill touch only that
  // child.
  auto save_under_a_small_size_limit = [this] {
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    (void)stores.save("settings.json");
    std::_Exit(0);  // not reached: the write past the limit ends the process
  };
  EXPECT_EXIT(save_under_a_small_size_limit(), ::testing::KilledBySignal(SIGXFSZ), "");

  // The old file is unchanged, which shows that save writes a temporary file before replacing the
  // original.
  EXPECT_EQ(read_text(file("settings.json")), before);
  const auto leftovers = files_starting_with(stores.folder(), "settings.json.tmp-");
  ASSERT_EQ(leftovers.size(), 1u);  // the half-written temporary file of the dead process
  // The child's temporary file stops exactly at the 4096-byte limit.
  EXPECT_EQ(fs::file_size(stores.folder() / leftovers[0]), 4096u);

  RecordingLog restart_log;
  StoreFiles restarted(stores.folder(), restart_log);
  EXPECT_EQ(restarted.get("settings.json", "quickFormat").value(), Json("word"));
  // The leftover temporary file is neither loaded nor treated as broken.
  EXPECT_TRUE(restart_log.lines().empty());
  ASSERT_TRUE(restarted.set("settings.json", "quickFormat", "md").ok());
  ASSERT_TRUE(restarted.save("settings.json").ok());  // the stale temporary file is no obstacle
  EXPECT_EQ(Json::parse(read_text(file("settings.json")))["quickFormat"], "md");
}

// A write that fails (here: the file size limit, with the signal ignored, as for a full disk).
TEST_F(StoreFilesTest, AFailedSaveKeepsTheOldFileAndTheChangesInMemory) {
  ASSERT_TRUE(stores.set("settings.json", "quickFormat", "word").ok());
  ASSERT_TRUE(stores.save("settings.json").ok());
  const std::string before = read_text(file("settings.json"));
  ASSERT_TRUE(stores.set("settings.json", "padding", std::string(64 * 1024, 'x')).ok());

  rlimit saved_limit{};
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  const auto saved_handler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit is kept, because an unprivileged process cannot
  // raise it again afterwards.
  const rlimit limit{4096, saved_limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &limit);
  const Status failed = stores.save("settings.json");
  // The limit and the signal handler are restored before any assertion can return early.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  signal(SIGXFSZ, saved_handler);

  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("cannot save store settings.json: cannot write"), std::string::npos)
      << failed.error();
  EXPECT_EQ(read_text(file("settings.json")), before);
  // A failed save removes its temporary file.
  EXPECT_EQ(files_in(stores.folder()), std::vector<fs::path>{"settings.json"});  // no temp left
  // The unsaved change survives the failure, so a retry can write it.
  EXPECT_TRUE(stores.has("settings.json", "padding").value());
  ASSERT_TRUE(stores.save("settings.json").ok());
  EXPECT_TRUE(Json::parse(read_text(file("settings.json"))).contains("padding"));
}
#endif  // _WIN32

TEST_F(StoreFilesTest, ConcurrentChangesFromSeveralThreadsAreAllKept) {
  constexpr int kThreads = 4;
  constexpr int kKeysEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // 4 threads × 200 keys gives 800 distinct keys. Each thread also saves when i is 0, 50, 100
    // and 150, so saves interleave with sets. Results are ignored because only the final state is
    // checked.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kKeysEach; ++i) {
        const std::string key = std::to_string(t) + "-" + std::to_string(i);
        (void)stores.set("track.json", key, i);
        (void)stores.get("track.json", key);
        if (i % 50 == 0) (void)stores.save("track.json");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stores.length("track.json").value(), std::size_t{kThreads * kKeysEach});
  ASSERT_TRUE(stores.save("track.json").ok());
  EXPECT_EQ(Json::parse(read_text(file("track.json"))).size(), std::size_t{kThreads * kKeysEach});
}

TEST_F(StoreFilesTest, BadCallsNameTheKeyAndOtherWindowsAreRefused) {
  struct Case {
    const char* window;
    const char* command;
    Json args;
    const char* error;
  };
  // Argument errors name the missing or mistyped key. A window without permission gets the
  // permission text instead.
  const Case cases[] = {
      {"convert-panel",
       "store.get",
       {{"path", "settings.json"}},
       "invalid args `key` for command `store.get`: command store.get missing required key key"},
      {"convert-panel",
       "store.set",
       {{"path", "settings.json"}, {"key", "k"}},
       "invalid args `value` for command `store.set`: command store.set missing required key "
       "value"},
      {"convert-panel",
       "store.keys",
       {{"path", 5}},
       "invalid args `path` for command `store.keys`: invalid type: integer `5`, expected a "
       "string"},
      {"intruder",
       "store.get",
       {{"path", "settings.json"}, {"key", "k"}},
       "store.get not allowed. Permissions associated with this command: none"},
  };
  for (const auto& c : cases) {
    auto answer = call(commands, c.window, c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
}

}  // namespace
}  // namespace quorv
