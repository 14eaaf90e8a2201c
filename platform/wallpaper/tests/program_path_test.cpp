// The one rule by which a program is found for every start (spawn.h), as a
// table: PATH from the environment given, folders in order, only absolute
// ones, only executable regular files, the default folders where PATH is
// unset or empty, a name with a '/' as it is. The folders are made here;
// nothing is started.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/spawn.h"
#include "tests/support/home.h"
#include "tests/support/row_names.h"

namespace {

namespace fs = std::filesystem;

class ProgramPath : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<testsupport::TempDir>("velmuro-path-test");
    ASSERT_TRUE(dir->ok());
    root = dir->path();
    // a and b each hold an executable "prog"; in noexec it may not be run;
    // in dir it is a folder; cwd is the working folder during the test, and
    // holds one too, as does its subfolder rel.
    for (const char* sub : {"a", "b", "noexec", "dir/prog", "cwd/rel", "b/..x"}) fs::create_directories(root + "/" + sub);
    for (const char* file : {"a/prog", "b/prog", "noexec/prog", "cwd/prog", "cwd/rel/prog", "b/only-b"}) {
      std::ofstream(root + "/" + file) << "#!/bin/true\n";
      chmod((root + "/" + file).c_str(), std::string(file) == "noexec/prog" ? 0644 : 0755);
    }
    saved = fs::current_path();
    fs::current_path(root + "/cwd");
  }
  static void TearDownTestSuite() {
    fs::current_path(saved);
    dir.reset();
  }
  static inline std::unique_ptr<testsupport::TempDir> dir;
  static inline std::string root;
  static inline fs::path saved;
};

struct Row {
  const char* name;
  std::optional<std::string> path;  // PATH, with ROOT for the test's folder; unset when none
  std::string program;              // likewise
  std::string expected;             // likewise; empty: not found
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string WithRoot(std::string text, const std::string& root) {
  for (std::size_t at = 0; (at = text.find("ROOT", at)) != std::string::npos; at += root.size()) {
    text.replace(at, 4, root);
  }
  return text;
}

const Row kRows[] = {
    {"the first folder that has it", "ROOT/a:ROOT/b", "prog", "ROOT/a/prog"},
    {"folders in the order given", "ROOT/b:ROOT/a", "prog", "ROOT/b/prog"},
    {"a folder without it is passed", "ROOT/a:ROOT/b", "only-b", "ROOT/b/only-b"},
    {"a file that may not be run is passed", "ROOT/noexec:ROOT/b", "prog", "ROOT/b/prog"},
    {"a folder of that name is passed", "ROOT/dir:ROOT/b", "prog", "ROOT/b/prog"},
    {"a folder with a trailing slash", "ROOT/a/", "prog", "ROOT/a/prog"},
    {"a folder that does not exist is passed", "ROOT/none:ROOT/b", "prog", "ROOT/b/prog"},
    {"nowhere on PATH", "ROOT/a:ROOT/b", "missing", ""},

    // Empty entries never mean the working folder, which holds "prog".
    {"an empty entry first", ":ROOT/b", "prog", "ROOT/b/prog"},
    {"an empty entry last", "ROOT/noexec:", "prog", ""},
    {"empty entries alone", "::", "prog", ""},
    {"an empty entry between", "ROOT/noexec::ROOT/b", "prog", "ROOT/b/prog"},
    // Nor do relative entries, whatever the working folder holds.
    {"a dot", ".", "prog", ""},
    {"a relative folder", "rel", "prog", ""},
    {"a relative folder before an absolute one", "rel:./rel:ROOT/b", "prog", "ROOT/b/prog"},

    // PATH unset or empty: /usr/local/bin, /usr/bin, /bin.
    {"PATH unset", std::nullopt, "prog", ""},
    {"PATH empty", "", "prog", ""},
    {"PATH unset finds the system's programs", std::nullopt, "true", "<default>/true"},
    {"PATH empty finds the system's programs", "", "true", "<default>/true"},

    // A name with a '/' is used as it is, found or not, and PATH is not read.
    {"an absolute name", "ROOT/b", "ROOT/a/prog", "ROOT/a/prog"},
    {"a relative name with a slash", "ROOT/b", "./prog", "./prog"},
    {"a name in a subfolder", "ROOT/b", "rel/prog", "rel/prog"},
    {"a name with a slash that does not exist", "ROOT/b", "nowhere/prog", "nowhere/prog"},

    // Names and values from outside that are no program.
    {"an empty name", "ROOT/b", "", ""},
    {"a name of dots", "ROOT/b", "..", ""},
    {"a hidden-looking folder name", "ROOT/b", "..x", ""},
    {"a name with a line break", "ROOT/b", "prog\n", ""},
    {"a name with markup", "ROOT/b", "<prog>", ""},
    {"markup with a slash is a name with a slash", "ROOT/b", "<b>prog</b>", "<b>prog</b>"},
    {"markup in PATH", "<b>ROOT/b</b>:ROOT/a", "prog", "ROOT/a/prog"},
    {"semicolons do not separate", "ROOT/a;ROOT/b", "prog", ""},
    {"a huge PATH of separators", std::string(1 << 20, ':') + "ROOT/b", "prog", "ROOT/b/prog"},
    {"a huge folder name", "/" + std::string(5000, 'x') + ":ROOT/b", "prog", "ROOT/b/prog"},
};

class ProgramPathRows : public ProgramPath, public ::testing::WithParamInterface<Row> {};

TEST_P(ProgramPathRows, FindsThisFile) {
  const Row& row = GetParam();
  platform::Environment env = {{"HOME", "/nowhere"}};
  if (row.path) env["PATH"] = WithRoot(*row.path, root);
  const std::string found = platform::FindProgram(WithRoot(row.program, root), env);
  const std::string expected = WithRoot(row.expected, root);
  if (expected.starts_with("<default>")) {
    const std::string tail = expected.substr(9);
    bool inDefault = false;
    for (const std::string folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
      if (access((folder + tail).c_str(), X_OK) == 0) {
        EXPECT_EQ(found, folder + tail);
        inDefault = true;
        break;
      }
    }
    EXPECT_TRUE(inDefault) << tail << " is in none of the default folders here";
  } else {
    EXPECT_EQ(found, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramPathRows, ::testing::ValuesIn(kRows), testsupport::RowName());

}  // namespace
