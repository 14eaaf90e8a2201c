// Programs the backends start get the environment they are given, whole and
// alone, and are found by the PATH in it: both ways of starting, waited for
// (RunProgram) and left to run (StartDetached), checked by what the started
// program itself sees.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/spawn.h"
#include "tests/support/home.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

class SpawnEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    fs::create_directories(root_ + "/bin");
  }
  // A copy of the system's `program` in the test's own folder, under `name`.
  std::string Place(const std::string& program, const std::string& name) {
    const std::string system = platform::FindProgram(program, {});
    EXPECT_FALSE(system.empty()) << program;
    fs::copy_file(system, root_ + "/bin/" + name);
    return root_ + "/bin/" + name;
  }
  const testsupport::TempDir dir_{"velmuro-spawn-test"};
  const std::string root_ = dir_.path();
  // This process's own variable must not reach the programs.
  const testsupport::ScopedEnv own_{{"VELMURO_SPAWN_TEST_OWN", "leaked"}};
};

// Values from outside travel as they are: markup, blanks, '=' in a value,
// line breaks, a huge value, an empty one.
platform::Environment Hostile(const std::string& path) {
  return {{"PATH", path},
          {"EMPTY", ""},
          {"MARKUP", "<b>&amp;</b>"},
          {"EQUALS", "a=b=c"},
          {"LINES", "one\ntwo\r\n"},
          {"HUGE", std::string(100000, 'h')}};
}

TEST_F(SpawnEnvironment, AWaitedProgramGetsTheGivenEnvironmentAlone) {
  Place("env", "show-env");
  const platform::Environment env = Hostile(root_ + "/bin");
  const platform::ProgramRun run = platform::RunProgram({"show-env", "-0"}, env, true);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(platform::ParseEnvironment(testsupport::SplitNul(run.output)), env);
}

TEST_F(SpawnEnvironment, ALeftProgramGetsTheGivenEnvironmentAlone) {
  Place("cp", "copy");
  const platform::Environment env = Hostile(root_ + "/bin");
  const std::string out = root_ + "/environ";
  const long pid = platform::StartDetached({"copy", "/proc/self/environ", out}, env);
  ASSERT_GT(pid, 0);
  std::string text;
  testsupport::WaitFor([&] { return !(text = testsupport::ReadWhole(out)).empty(); }, std::chrono::seconds(5));
  EXPECT_EQ(platform::ParseEnvironment(testsupport::SplitNul(text)), env);
}

// Both starts find programs by the same rule: not in the working folder
// through an empty or relative entry, and not on this process's PATH.
TEST_F(SpawnEnvironment, BothStartsFindProgramsByTheGivenPath) {
  Place("true", "velmuro-found");
  const fs::path saved = fs::current_path();
  fs::current_path(root_ + "/bin");
  const std::string inBin = root_ + "/bin";
  const std::string savedPath = platform::EnvValue(platform::CurrentEnvironment(), "PATH");
  const testsupport::ScopedEnv path{{"PATH", inBin + ":" + savedPath}};
  struct Case {
    const char* name;
    platform::Environment env;
    bool found;
  };
  const Case cases[] = {
      {"its folder on the given PATH", {{"PATH", "/nowhere:" + inBin}}, true},
      {"an empty entry, run in its folder", {{"PATH", ":/nowhere"}}, false},
      {"a dot, run in its folder", {{"PATH", "."}}, false},
      {"only on this process's PATH", {}, false},
  };
  for (const Case& c : cases) {
    const platform::ProgramRun run = platform::RunProgram({"velmuro-found"}, c.env);
    EXPECT_EQ(run.started, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(run.exitStatus, 0) << c.name;
    }
    errno = 0;
    const long pid = platform::StartDetached({"velmuro-found"}, c.env);
    EXPECT_EQ(pid > 0, c.found) << c.name;
    if (!c.found) {
      EXPECT_EQ(errno, ENOENT) << c.name;
    }
  }
  fs::current_path(saved);
}

}  // namespace
