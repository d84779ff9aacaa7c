#include <gtest/gtest.h>

#include <filesystem>

#include "facility_test_support.hpp"
#include "platform/fake/fake_platform.hpp"
#include "shell/facility_commands.hpp"

namespace quorv {
namespace {

using testing::call;

class PathCommands : public ::testing::Test {
 protected:
  PathCommands() { register_path_commands(commands, folders); }
  fake::FakeFolders folders{"/fake-root"};
  CommandRegistry commands{PermissionSet::built_in()};
};

// The separator cases are written for POSIX paths, where the tests run.
TEST_F(PathCommands, TextOperationsOnOnePath) {
  struct Case {
    const char* command;
    const char* path;
    Json expected;
  };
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
    auto answer = call(commands, "convert-panel", c.command, {{"path", c.path}});
    ASSERT_TRUE(answer.ok()) << c.command << " " << c.path << ": " << answer.error();
    EXPECT_EQ(answer.value(), c.expected) << c.command << " \"" << c.path << "\"";
  }
}

TEST_F(PathCommands, BasenameCanDropASuffix) {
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
  const std::string cwd = std::filesystem::current_path().string();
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
    auto answer = call(commands, "convert-panel", c.command, {{"paths", c.parts}});
    ASSERT_TRUE(answer.ok()) << c.command << ": " << answer.error();
    EXPECT_EQ(answer.value(), c.expected) << c.command << " " << Json(c.parts).dump();
  }
}

TEST_F(PathCommands, ResolvesTheKnownFolders) {
  const std::pair<const char*, const char*> cases[] = {
      {"home", "/fake-root/home"},          {"appData", "/fake-root/appdata"},
      {"download", "/fake-root/downloads"}, {"document", "/fake-root/documents"},
      {"desktop", "/fake-root/desktop"},    {"temp", "/fake-root/tmp"},
  };
  for (const auto& [name, expected] : cases) {
    auto answer = call(commands, "float-notify", "path.resolve_directory", {{"directory", name}});
    ASSERT_TRUE(answer.ok()) << name;
    EXPECT_EQ(answer.value(), expected) << name;
  }
}

TEST_F(PathCommands, BadCallsNameTheKey) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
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
  auto refused = call(commands, "intruder", "path.join", {{"paths", Json::array({"a"})}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "path.join not allowed. Permissions associated with this command: none");
}

}  // namespace
}  // namespace quorv
