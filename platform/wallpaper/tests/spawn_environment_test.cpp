// Programs the backends start get the environment they are given, whole and
// alone, and are found by the PATH in it: both ways of starting, waited for
// (RunProgram) and left to run (StartDetached), checked by what the started
// program itself sees.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/spawn.h"

namespace {

namespace fs = std::filesystem;

class SpawnEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/velmuro-spawn-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    fs::create_directories(root_ + "/bin");
    // This process's own variable must not reach the programs.
    setenv("VELMURO_SPAWN_TEST_OWN", "leaked", 1);
  }
  void TearDown() override {
    unsetenv("VELMURO_SPAWN_TEST_OWN");
    fs::remove_all(root_);
  }
  // A copy of the system's `program` in the test's own folder, under `name`.
  std::string Place(const std::string& program, const std::string& name) {
    const std::string system = platform::FindProgram(program, {});
    EXPECT_FALSE(system.empty()) << program;
    fs::copy_file(system, root_ + "/bin/" + name);
    return root_ + "/bin/" + name;
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root_;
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
  std::vector<std::string> entries;
  for (std::size_t start = 0; start < run.output.size();) {
    const std::size_t end = run.output.find('\0', start);
    entries.push_back(run.output.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(platform::ParseEnvironment(entries), env);
}

TEST_F(SpawnEnvironment, ALeftProgramGetsTheGivenEnvironmentAlone) {
  Place("cp", "copy");
  const platform::Environment env = Hostile(root_ + "/bin");
  const std::string out = root_ + "/environ";
  const long pid = platform::StartDetached({"copy", "/proc/self/environ", out}, env);
  ASSERT_GT(pid, 0);
  std::string text;
  for (int i = 0; i < 200 && (text = Read(out)).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::vector<std::string> entries;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(platform::ParseEnvironment(entries), env);
}

// Both starts find programs by the same rule: not in the working folder
// through an empty or relative entry, and not on this process's PATH.
TEST_F(SpawnEnvironment, BothStartsFindProgramsByTheGivenPath) {
  Place("true", "velmuro-found");
  const fs::path saved = fs::current_path();
  fs::current_path(root_ + "/bin");
  const std::string inBin = root_ + "/bin";
  const std::string savedPath = platform::EnvValue(platform::CurrentEnvironment(), "PATH");
  setenv("PATH", (inBin + ":" + savedPath).c_str(), 1);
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
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
