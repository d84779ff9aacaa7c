/*
 * Drives the path commands through a CommandRegistry, as a page's call arrives: the call helper
 * sends a window label, a command name and JSON arguments, and returns a Result. The tables cover
 * operations on path text (normalize, dirname, basename, extname, is_absolute), join and resolve,
 * the known folders that the fake platform places under /fake-root, and the error texts for bad
 * arguments or an unpermitted window. POSIX and Windows cases sit in separate tables because their
 * separators and drives differ. The commands must be registered in the fixture before any call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf8_path.hpp"
#include "facility_test_support.hpp"
#include "platform/fake/fake_platform.hpp"
#include "shell/facility_commands.hpp"

namespace quorv {
namespace {

using testing::call;

class PathCommands : public ::testing::Test {
 protected:
  PathCommands() { register_path_commands(commands, folders); }
  // The fake places every known folder under /fake-root, so the expected paths can be built from
  // that root.
  fake::FakeFolders folders{"/fake-root"};
  // The built-in permissions let convert-panel and float-notify call these commands, while the
  // label "intruder" is refused at the end of this file.
  CommandRegistry commands{PermissionSet::built_in()};
};

#ifndef _WIN32
// The separator cases of POSIX paths; Windows paths have their own table below.
TEST_F(PathCommands, TextOperationsOnOnePath) {
  struct Case {
    const char* command;
    const char* path;
    Json expected;
  };
  // normalize keeps a trailing slash and a leading "..", and gives "." for an empty path or one
  // that cancels out. extname looks only past the last dot of the last component, so ".profile"
  // and "/dir.d/file" have none, while "name." gives ".".
  const Case cases[] = {
      {"path.normalize", "/a/./b/../c", "/a/c"},
      {"path.normalize", "a//b/", "a/b/"},
      {"path.normalize", "a/..", "."},
      {"path.normalize", "", "."},
      {"path.normalize", "../x", "../x"},
      {"path.dirname", "/home/me/file.txt", "/home/me"},
      {"path.dirname", "/home/me/", "/home"},
      {"path.dirname", "file.txt", "."},
      {"path.dirname", "/", "/"},
      {"path.dirname", "/top", "/"},
      {"path.basename", "/home/me/file.txt", "file.txt"},
      {"path.basename", "/home/me/", "me"},
      {"path.basename", "/", ""},
      {"path.extname", "/out/answer.docx", ".docx"},
      {"path.extname", "archive.tar.gz", ".gz"},
      {"path.extname", "/home/me/.profile", ""},
      {"path.extname", "README", ""},
      {"path.extname", "name.", "."},
      {"path.extname", "/dir.d/file", ""},
      {"path.is_absolute", "/home/me", true},
      {"path.is_absolute", "home/me", false},
      {"path.is_absolute", "", false},
  };
  for (const auto& c : cases) {
    // Each command takes its single path under the key "path".
    auto answer = call(commands, "convert-panel", c.command, {{"path", c.path}});
    ASSERT_TRUE(answer.ok()) << c.command << " " << c.path << ": " << answer.error();
    EXPECT_EQ(answer.value(), c.expected) << c.command << " \"" << c.path << "\"";
  }
}

TEST_F(PathCommands, BasenameCanDropASuffix) {
  // The optional "ext" is cut only from the end of the base name: "answer.docx" minus ".docx" is
  // "answer".
  auto answer = call(commands, "convert-panel", "path.basename",
                     {{"path", "/out/answer.docx"}, {"ext", ".docx"}});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "answer");
}

TEST_F(PathCommands, JoinAndResolve) {
  struct Case {
    const char* command;
    std::vector<std::string> parts;
    std::string expected;
  };
  // Resolve anchors relative parts on the process's current directory, so the expectations are
  // built from it at run time.
  const std::string cwd = std::filesystem::current_path().string();
  // In join, "/home/me/" then ".." drops "me"; empty parts are skipped; a later "/b" is appended.
  // In resolve, "/etc" discards "/srv", and the trailing slash of "a/b/" is dropped.
  const Case cases[] = {
      {"path.join", {"/home/me", "Downloads", "a.docx"}, "/home/me/Downloads/a.docx"},
      {"path.join", {"/home/me/", "../you", "./b"}, "/home/you/b"},
      {"path.join", {"a", "", "b"}, "a/b"},
      {"path.join", {"a", "/b"}, "a/b"},  // joining never jumps to the root
      {"path.join", {}, "."},
      {"path.resolve", {"/srv", "data", "../logs"}, "/srv/logs"},
      {"path.resolve", {"/srv", "/etc", "x"}, "/etc/x"},  // an absolute part starts again
      {"path.resolve", {"a/b/"}, cwd + "/a/b"},
      {"path.resolve", {}, cwd},
  };
  for (const auto& c : cases) {
    // join and resolve take their parts as an array under "paths".
    auto answer = call(commands, "convert-panel", c.command, {{"paths", c.parts}});
    ASSERT_TRUE(answer.ok()) << c.command << ": " << answer.error();
    EXPECT_EQ(answer.value(), c.expected) << c.command << " " << Json(c.parts).dump();
  }
}

#else
TEST_F(PathCommands, WindowsPathsUseTheirDrivesAndBackslashes) {
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  // Forward slashes come back as backslashes; a rooted path without a drive is not absolute; in
  // resolve a part on another drive starts the path again.
  const Case cases[] = {
      {"path.normalize", {{"path", "C:\\a\\.\\b\\..\\c"}}, "C:\\a\\c"},
      {"path.normalize", {{"path", "C:/a/b"}}, "C:\\a\\b"},
      {"path.dirname", {{"path", "C:\\Users\\me\\file.txt"}}, "C:\\Users\\me"},
      {"path.basename", {{"path", "C:\\Users\\me\\季度总结.docx"}}, "季度总结.docx"},
      {"path.extname", {{"path", "C:\\out\\answer.docx"}}, ".docx"},
      {"path.is_absolute", {{"path", "C:\\Users"}}, true},
      {"path.is_absolute", {{"path", "/home/me"}}, false},  // no drive: relative to one
      {"path.join",
       {{"paths", {"C:\\Users\\me", "Downloads", "a.docx"}}},
       "C:\\Users\\me\\Downloads\\a.docx"},
      {"path.resolve", {{"paths", {"C:\\srv", "D:\\etc", "x"}}}, "D:\\etc\\x"},
  };
  for (const auto& c : cases) {
    auto answer = call(commands, "convert-panel", c.command, c.args);
    ASSERT_TRUE(answer.ok()) << c.command << " " << c.args.dump() << ": " << answer.error();
    EXPECT_EQ(answer.value(), c.expected) << c.command << " " << c.args.dump();
  }
}
#endif

TEST_F(PathCommands, ResolvesTheKnownFolders) {
  // Each name maps to its fake folder, e.g. "download" to downloads and "temp" to tmp.
  const std::pair<const char*, const char*> cases[] = {
      {"home", "home"},          {"appData", "appdata"}, {"download", "downloads"},
      {"document", "documents"}, {"desktop", "desktop"}, {"temp", "tmp"},
  };
  for (const auto& [name, folder] : cases) {
    auto answer = call(commands, "float-notify", "path.resolve_directory", {{"directory", name}});
    ASSERT_TRUE(answer.ok()) << name;
    // The fake platform's folders, in the system's own separators.
    EXPECT_EQ(answer.value(), utf8_of(std::filesystem::path("/fake-root") / folder)) << name;
  }
}

TEST_F(PathCommands, BadCallsNameTheKey) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Every error names the offending key and the command, then the reason, whether it is an unknown
  // value, a wrong type or a missing key.
  const Case cases[] = {
      {"path.resolve_directory",
       {{"directory", "Downloads"}},
       "invalid args `directory` for command `path.resolve_directory`: unknown directory "
       "\"Downloads\", expected one of home, appData, download, document, desktop, temp"},
      {"path.join",
       {{"paths", "a/b"}},
       "invalid args `paths` for command `path.join`: invalid type: string \"a/b\", expected a "
       "sequence of strings"},
      {"path.dirname", Json::object(),
       "invalid args `path` for command `path.dirname`: command path.dirname missing required key "
       "path"},
  };
  for (const auto& c : cases) {
    auto answer = call(commands, "convert-panel", c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
  // A window label without any permission is refused before the arguments are read, and the answer
  // lists no permissions.
  auto refused = call(commands, "intruder", "path.join", {{"paths", Json::array({"a"})}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "path.join not allowed. Permissions associated with this command: none");
}

}  // namespace
}  // namespace quorv
