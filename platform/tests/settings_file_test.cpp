// The settings file against real files in a temporary configuration folder.

#include "platform/settings_file.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ini_text.h"
#include "tests/support/home.h"
#include "tests/support/process.h"
#include "tests/support/profile_rows.h"
#include "tests/support/scoped_env.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const char kName[] = "Velmuro2.ini";
const char kSection[] = "Bitmap folder";
const char kKey[] = "Folder";
const char kFailure[] = "Unable to write to Velmuro2.ini";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

unsigned Mode(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : ~0u;
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A unique temporary HOME and XDG_CONFIG_HOME for each test, removed after
// it; the environment and the umask are put back as they were.
class SettingsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    root_ = dir_.path();
    home_ = root_ + "/home";
    config_ = root_ + "/config";
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    env_.reset(new testsupport::ScopedEnv{{"HOME", home_}, {"XDG_CONFIG_HOME", config_}});
    savedUmask_ = umask(022);
  }

  void TearDown() override {
    umask(savedUmask_);
    env_.reset();
  }

  std::string Path() const { return config_ + "/" + kName; }

  // Writes a settings file holding `text`, making its folder as a user would.
  void Prepare(const std::string& text) {
    fs::create_directories(config_);
    Put(Path(), text);
  }

  std::string root_, home_, config_;

 private:
  testsupport::TempDir dir_{"velmuro-settings"};
  std::unique_ptr<testsupport::ScopedEnv> env_;
  mode_t savedUmask_ = 022;
};

TEST_F(SettingsFileTest, FullPathFollowsTheEnvironment) {
  struct Row {
    const char* name;
    std::optional<std::string> config;
    std::string expected;
  };
  const Row rows[] = {
      {"absolute", "/srv/conf", "/srv/conf/Velmuro2.ini"},
      {"relative is ignored", "conf", home_ + "/.config/Velmuro2.ini"},
      {"empty", "", home_ + "/.config/Velmuro2.ini"},
      {"unset", std::nullopt, home_ + "/.config/Velmuro2.ini"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.config) {
      setenv("XDG_CONFIG_HOME", row.config->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(TIniFile(kName).FullPath(), row.expected);
  }
}

// The rows the profile functions are tested with on Windows, here against
// the real file.
class SettingsFileRows : public SettingsFileTest, public testing::WithParamInterface<testsupport::ProfileRow> {};

TEST_P(SettingsFileRows, ReadsLikeTheProfileFunctions) {
  const testsupport::ProfileRow& row = GetParam();
  if (row.text) Prepare(*row.text);
  EXPECT_EQ(TIniFile(kName).ReadString(kSection, kKey, testsupport::kProfileDefault), row.Reads(false));
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsFileRows, testing::ValuesIn(testsupport::ProfileRows()),
                         [](const auto& info) { return info.param.name; });

TEST_F(SettingsFileTest, FirstWriteCreatesTheMissingFoldersAndTheFile) {
  ASSERT_EQ(mkdir((root_ + "/existing").c_str(), 0755), 0);
  config_ = root_ + "/existing/new/config";
  setenv("XDG_CONFIG_HOME", config_.c_str(), 1);

  TIniFile settings(kName);
  EXPECT_EQ(settings.ReadString(kSection, kKey, "/usr/share/backgrounds"), "/usr/share/backgrounds");
  EXPECT_FALSE(fs::exists(root_ + "/existing/new")) << "reading must create nothing";

  settings.WriteString(kSection, kKey, "/usr/share/backgrounds");
  EXPECT_EQ(Slurp(Path()), "[Bitmap folder]\nFolder=/usr/share/backgrounds\n");
  EXPECT_EQ(Mode(Path()), 0644u);
  EXPECT_EQ(Mode(root_ + "/existing/new"), 0700u);
  EXPECT_EQ(Mode(config_), 0700u);
  EXPECT_EQ(Mode(root_ + "/existing"), 0755u);
  EXPECT_EQ(Entries(config_), std::set<std::string>{kName});
  EXPECT_EQ(TIniFile(kName).ReadString(kSection, kKey, "unused"), "/usr/share/backgrounds");
}

TEST_F(SettingsFileTest, ReadsTheDefaultOnlyWhenNothingIsThere) {
  const TIniFile settings(kName);
  fs::create_directories(Path());  // a folder where the file should be: unreadable
  EXPECT_EQ(settings.ReadString(kSection, kKey, "dflt"), "dflt");
  fs::remove(Path());
  EXPECT_EQ(settings.ReadString(kSection, kKey, "dflt"), "dflt");
  Put(Path(), "[Bitmap folder]\nOther=/a\n");
  EXPECT_EQ(settings.ReadString(kSection, kKey, "dflt"), "dflt");
  Put(Path(), "[bitmap FOLDER]\r\n  folder = ' /a b '  \r\n");
  EXPECT_EQ(settings.ReadString(kSection, kKey, "dflt"), " /a b ");
  Put(Path(), "[Bitmap folder]\nFolder=\n");
  EXPECT_EQ(settings.ReadString(kSection, kKey, "dflt"), "");
}

TEST_F(SettingsFileTest, WriteKeepsEveryOtherByte) {
  const std::string before =
      "; made by hand\r\n[Other]\r\nx=\xff\xfe\x80\r\n\r\n[Bitmap folder]\r\n"
      "Folder = /old\r\nKeep=1\r\n\r\n; end";
  Prepare(before);
  TIniFile(kName).WriteString(kSection, kKey, "/new \xe9t\xe9");
  EXPECT_EQ(Slurp(Path()),
            "; made by hand\r\n[Other]\r\nx=\xff\xfe\x80\r\n\r\n[Bitmap folder]\r\n"
            "Folder =/new \xe9t\xe9\r\nKeep=1\r\n\r\n; end");

  TIniFile(kName).WriteString(kSection, "Added", " padded ");
  EXPECT_EQ(Slurp(Path()),
            "; made by hand\r\n[Other]\r\nx=\xff\xfe\x80\r\n\r\n[Bitmap folder]\r\n"
            "Folder =/new \xe9t\xe9\r\nKeep=1\r\nAdded=\" padded \"\r\n\r\n; end");
  EXPECT_EQ(TIniFile(kName).ReadString(kSection, "Added", ""), " padded ");
}

TEST_F(SettingsFileTest, LongValueIsReadAndWrittenBackWhole) {
  const std::string folder = "/" + std::string(4999, 'd');
  const std::string text = "[Bitmap folder]\nFolder=" + folder + "\n";
  Prepare(text);
  TIniFile settings(kName);
  const std::string read = settings.ReadString(kSection, kKey, "");
  EXPECT_EQ(read, folder);
  settings.WriteString(kSection, kKey, read);
  EXPECT_EQ(Slurp(Path()), text);
}

TEST_F(SettingsFileTest, SymlinkedFileStaysALinkAndItsTargetIsWritten) {
  // Dotfile managers keep the real file elsewhere and link to it; the link is
  // relative here, and once its target is missing.
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "target exists" : "dangling link");
    fs::remove_all(root_ + "/dotfiles");
    fs::remove_all(config_);
    fs::create_directories(root_ + "/dotfiles");
    fs::create_directories(config_);
    const std::string target = root_ + "/dotfiles/velmuro2.ini";
    if (targetExists) {
      Put(target, "[Other]\nx=1\n");
      ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    }
    fs::create_symlink("../dotfiles/velmuro2.ini", Path());

    TIniFile(kName).WriteString(kSection, kKey, "/w");

    EXPECT_TRUE(fs::is_symlink(Path()));
    EXPECT_EQ(fs::read_symlink(Path()), "../dotfiles/velmuro2.ini");
    EXPECT_EQ(Slurp(target), targetExists ? "[Other]\nx=1\n[Bitmap folder]\nFolder=/w\n"
                                          : "[Bitmap folder]\nFolder=/w\n");
    EXPECT_EQ(Mode(target), targetExists ? 0600u : 0644u);
    EXPECT_EQ(Entries(config_), std::set<std::string>{kName});
    EXPECT_EQ(Entries(root_ + "/dotfiles"), std::set<std::string>{"velmuro2.ini"});
  }
}

TEST_F(SettingsFileTest, PermissionsAreKept) {
  for (const unsigned mode : {0600u, 0640u, 0664u, 0200u}) {
    SCOPED_TRACE(mode);
    Prepare("[Bitmap folder]\nFolder=/old\n");
    ASSERT_EQ(chmod(Path().c_str(), mode), 0);
    TIniFile(kName).WriteString(kSection, kKey, "/new");
    EXPECT_EQ(Mode(Path()), mode);
    EXPECT_EQ(Slurp(Path()), "[Bitmap folder]\nFolder=/new\n");
  }
  // A new file gets what the umask leaves of 0666, like any file the user makes.
  fs::remove(Path());
  umask(027);
  TIniFile(kName).WriteString(kSection, kKey, "/new");
  EXPECT_EQ(Mode(Path()), 0640u);
}

// A file the user made read-only is not replaced, though its folder would
// allow it: the bits decide, for root too (CI runs as root), and for a
// linked file the bits of its target.
TEST_F(SettingsFileTest, ReadOnlyFileIsRefusedAndUntouched) {
  const bool root = geteuid() == 0;
  struct Row {
    const char* name;
    unsigned mode;
    bool linked;
    bool written;
  };
  const Row rows[] = {
      {"read-only", 0444, false, false},
      {"read-only for the owner alone", 0400, false, false},
      {"read and execute", 0555, false, false},
      {"link to a read-only file", 0444, true, false},
      {"writable", 0644, false, true},
      {"link to a writable file", 0600, true, true},
      // Root writes what grants writing to anyone; the owner follows its own bit.
      {"writable by the group alone", 0464, false, root},
  };
  const std::string before = "[Bitmap folder]\nFolder=/old\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(config_);
    fs::remove_all(root_ + "/dotfiles");
    fs::create_directories(root_ + "/dotfiles");
    fs::create_directories(config_);
    const std::string file = row.linked ? root_ + "/dotfiles/velmuro2.ini" : Path();
    Put(file, before);
    if (row.linked) fs::create_symlink("../dotfiles/velmuro2.ini", Path());
    ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
    struct stat old {};
    ASSERT_EQ(stat(file.c_str(), &old), 0);

    bool threw = false;
    try {
      TIniFile(kName).WriteString(kSection, kKey, "/new");
    } catch (const SettingsWriteError& error) {
      threw = true;
      EXPECT_STREQ(error.what(), kFailure);
    }
    struct stat now {};
    ASSERT_EQ(stat(file.c_str(), &now), 0);
    EXPECT_EQ(Mode(file), row.mode);
    EXPECT_EQ(fs::is_symlink(Path()), row.linked);
    if (row.written) {
      EXPECT_FALSE(threw);
      EXPECT_EQ(Slurp(file), "[Bitmap folder]\nFolder=/new\n");
    } else {
      EXPECT_TRUE(threw);
      EXPECT_EQ(Slurp(file), before);
      EXPECT_EQ(now.st_ino, old.st_ino) << "the file was replaced";
      EXPECT_EQ(Entries(config_), std::set<std::string>{kName});
      EXPECT_EQ(TIniFile(kName).ReadString(kSection, kKey, "dflt"), "/old");
    }
  }
}

// Another user's file in a folder this user may write: its bits for others
// decide, as they would for a write in place. Needs root to give the file away.
TEST_F(SettingsFileTest, AnotherUsersFileIsWrittenOnlyWhereItsBitsAllow) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  fs::create_directories(config_);
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(config_.c_str(), 0777), 0);
  for (const unsigned mode : {0644u, 0666u}) {
    SCOPED_TRACE(mode);
    Put(Path(), "[Bitmap folder]\nFolder=/old\n");
    ASSERT_EQ(chmod(Path().c_str(), mode), 0);
    const int status = testsupport::RunInChild([&] {
      if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 3;
      try {
        TIniFile(kName).WriteString(kSection, kKey, "/new");
      } catch (const SettingsWriteError&) {
        return 1;
      }
      return 0;
    }).status;
    EXPECT_EQ(status, mode == 0666u ? 0 : 1);
    EXPECT_EQ(Slurp(Path()), mode == 0666u ? "[Bitmap folder]\nFolder=/new\n" : "[Bitmap folder]\nFolder=/old\n");
  }
}

// AddressSanitizer's operator new ends the process on an allocation it cannot
// make instead of throwing std::bad_alloc, and its shadow memory takes more
// address space than any RLIMIT_AS allows: there, no test can run out of
// memory and live.
extern "C" [[gnu::weak]] void __asan_init();
bool UnderAddressSanitizer() { return &__asan_init != nullptr; }

// A settings file larger than the memory the process may have (sparse, so
// it takes no disk): it reads as the default and the write fails with the
// usual message, leaving the file as it was; never std::bad_alloc.
TEST_F(SettingsFileTest, FileTooLargeForMemoryReadsAsDefaultAndIsNotWritten) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer aborts on a failed allocation";
  fs::create_directories(config_);
  Put(Path(), "[Bitmap folder]\nFolder=/old\n");
  const std::uintmax_t size = std::uintmax_t{4} << 30;
  fs::resize_file(Path(), size);
  const int status = testsupport::RunInChild([] {
    const rlimit limit{std::uintmax_t{1} << 30, std::uintmax_t{1} << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    try {
      if (TIniFile(kName).ReadString(kSection, kKey, "dflt") != "dflt") return 4;
    } catch (...) {
      return 5;
    }
    try {
      TIniFile(kName).WriteString(kSection, kKey, "/new");
    } catch (const SettingsWriteError& error) {
      return std::string(error.what()) == kFailure ? 0 : 6;
    } catch (...) {
      return 7;
    }
    return 8;
  }).status;
  EXPECT_EQ(status, 0) << "3: no limit, 4: not the default, 5: the read threw, 6/7: another error, 8: written";
  EXPECT_EQ(fs::file_size(Path()), size);
  EXPECT_EQ(Entries(config_), std::set<std::string>{kName});
}

// Permission bits do not stop root, so each location is made unwritable by
// what lies on the path.
TEST_F(SettingsFileTest, UnwritableLocationThrowsAndChangesNothing) {
  Put(root_ + "/plain", "not a folder");
  fs::create_directories(root_ + "/good");
  struct Row {
    const char* name;
    std::string config;
    void (*prepare)(const std::string& config);
  };
  const Row rows[] = {
      {"folder under a regular file", root_ + "/plain/config", [](const std::string&) {}},
      {"folder is a regular file", root_ + "/plain", [](const std::string&) {}},
      {"settings file is a folder", root_ + "/good",
       [](const std::string& config) { fs::create_directories(config + "/Velmuro2.ini/x"); }},
      {"link to a place under a regular file", root_ + "/good",
       [](const std::string& config) {
         fs::remove_all(config + "/Velmuro2.ini");
         fs::create_symlink("../plain/Velmuro2.ini", config + "/Velmuro2.ini");
       }},
      {"loop of links", root_ + "/good",
       [](const std::string& config) {
         fs::remove_all(config + "/Velmuro2.ini");
         fs::create_symlink("Velmuro2.ini", config + "/Velmuro2.ini");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setenv("XDG_CONFIG_HOME", row.config.c_str(), 1);
    row.prepare(row.config);
    const std::set<std::string> before = Entries(root_ + "/good");
    try {
      TIniFile(kName).WriteString(kSection, kKey, "/new");
      ADD_FAILURE() << "no error";
    } catch (const SettingsWriteError& error) {
      EXPECT_STREQ(error.what(), kFailure);
    }
    EXPECT_EQ(TIniFile(kName).ReadString(kSection, kKey, "dflt"), "dflt");
    EXPECT_EQ(Slurp(root_ + "/plain"), "not a folder");
    EXPECT_EQ(Entries(root_ + "/good"), before);
  }
}

TEST_F(SettingsFileTest, ValueWithALineBreakIsRefused) {
  Prepare("[Bitmap folder]\nFolder=/old\n");
  EXPECT_THROW(TIniFile(kName).WriteString(kSection, kKey, "/a\n[Injected]"), SettingsWriteError);
  EXPECT_EQ(Slurp(Path()), "[Bitmap folder]\nFolder=/old\n");
}

// The write fails after the temporary file is made (the file size limit is
// hit), which must leave the old file and no temporary file.
TEST_F(SettingsFileTest, FailedWriteLeavesTheOldFileWhole) {
  const std::string before = "[Other]\nx=1\n[Bitmap folder]\nFolder=/old\n";
  Prepare(before);
  const int status = testsupport::RunInChild([] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TIniFile(kName).WriteString(kSection, kKey, std::string(100000, 'n'));
    } catch (const SettingsWriteError& error) {
      return std::string(error.what()) == kFailure ? 0 : 2;
    }
    return 1;
  }).status;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(Path()), before);
  EXPECT_EQ(Entries(config_), std::set<std::string>{kName});
}

// A temporary file that a write makes beside the settings file.
bool IsTemporary(const std::string& entry) {
  const std::string prefix = std::string(".") + kName + ".tmp.";
  return entry.size() == prefix.size() + 6 && entry.starts_with(prefix);
}

// A run killed at any moment of its write leaves the file with either the
// old or the new text, whole. What it leaves behind is at most its one
// temporary file, and the next write clears that.
TEST_F(SettingsFileTest, KilledWriteLeavesTheOldFileWhole) {
  using Clock = std::chrono::steady_clock;
  const auto temporaryExists = [&] {
    const std::set<std::string> entries = Entries(config_);
    return std::any_of(entries.begin(), entries.end(), IsTemporary);
  };
  const auto removeTemporaries = [&] {
    for (const std::string& entry : Entries(config_)) {
      if (IsTemporary(entry)) fs::remove(config_ + "/" + entry);
    }
  };
  Prepare("; keep\n[Other]\nx=1\n[Bitmap folder]\nFolder=/start\n");
  std::mt19937 random(std::random_device{}());
  Clock::duration window{};  // from the temporary file's making to the end of a write
  int killedMidWrite = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string before = Slurp(Path());
    const std::string value(4 << 20, static_cast<char>('a' + round));
    removeTemporaries();  // so that the wait below sees this run's own file
    const pid_t pid = fork();
    if (pid == 0) {
      TIniFile(kName).WriteString(kSection, kKey, value);
      _exit(0);
    }
    siginfo_t exited{};
    while (!temporaryExists() &&
           waitid(P_PID, static_cast<id_t>(pid), &exited, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           exited.si_pid == 0) {
      std::this_thread::yield();
    }
    // The first run is timed and left alone, the second killed at once, the
    // others anywhere from the temporary file's making to past their end.
    const Clock::time_point made = Clock::now();
    if (round > 1) std::this_thread::sleep_for(window * 6 / 5 * (random() % 1000) / 1000);
    if (round > 0) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (round == 0) window = Clock::now() - made;

    const std::string after = Slurp(Path());
    const bool old = after == before;
    EXPECT_TRUE((old && round > 0) || after == ini::SetValue(before, kSection, kKey, value))
        << "the file holds " << after.size() << " bytes of neither text";
    if (old && WIFSIGNALED(status)) ++killedMidWrite;
    const std::set<std::string> entries = Entries(config_);
    EXPECT_TRUE(entries.size() <= 2 && entries.count(kName) == 1 &&
                std::all_of(entries.begin(), entries.end(),
                            [](const std::string& entry) { return entry == kName || IsTemporary(entry); }))
        << entries.size() << " entries";
  }
  EXPECT_GT(killedMidWrite, 0) << "no run was stopped before its rename";

  if (!temporaryExists()) Put(config_ + "/." + kName + ".tmp.Ab3xYz", "partial");  // as a killed run leaves it
  TIniFile(kName).WriteString(kSection, kKey, "/end");
  EXPECT_EQ(Slurp(Path()), "; keep\n[Other]\nx=1\n[Bitmap folder]\nFolder=/end\n");
  EXPECT_EQ(Entries(config_), std::set<std::string>{kName});
}

// Two runs writing at once: each waits for the other, so no change is lost
// and neither fails; also when they start from two configuration folders
// whose settings files link to one file.
TEST_F(SettingsFileTest, ConcurrentWritersLoseNothing) {
  const std::string shared = root_ + "/shared";
  fs::create_directories(shared);
  for (const std::string& other : {root_ + "/a", root_ + "/b"}) {
    fs::create_directories(other);
    fs::create_symlink(shared + "/" + kName, other + "/" + kName);
  }
  struct Row {
    const char* name;
    std::string configs[2];  // each writer's XDG_CONFIG_HOME
    std::string file;        // the file both change
  };
  const Row rows[] = {
      {"one folder", {config_, config_}, Path()},
      {"two folders linking to one file", {root_ + "/a", root_ + "/b"}, shared + "/" + kName},
  };
  const int kWrites = 30;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::create_directories(config_);
    Put(row.file, "[Bitmap folder]\nFolder=/start\n");
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t writers[2];
    for (int writer = 0; writer < 2; ++writer) {
      writers[writer] = fork();
      if (writers[writer] == 0) {
        char go;
        close(start[1]);
        setenv("XDG_CONFIG_HOME", row.configs[writer].c_str(), 1);
        if (read(start[0], &go, 1) != 0) _exit(3);  // released when the pipe closes
        try {
          for (int i = 0; i < kWrites; ++i) {
            const std::string name = std::to_string(writer) + "-" + std::to_string(i);
            TIniFile(kName).WriteString(kSection, "Key" + name, "value " + name);
            TIniFile(kName).WriteString(kSection, kKey, "/from " + std::to_string(writer));
          }
        } catch (const SettingsWriteError&) {
          _exit(1);
        }
        _exit(0);
      }
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t pid : writers) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    setenv("XDG_CONFIG_HOME", row.configs[0].c_str(), 1);
    const TIniFile settings(kName);
    for (int writer = 0; writer < 2; ++writer) {
      for (int i = 0; i < kWrites; ++i) {
        const std::string name = std::to_string(writer) + "-" + std::to_string(i);
        EXPECT_EQ(settings.ReadString(kSection, "Key" + name, "lost"), "value " + name);
      }
    }
    const std::string folder = settings.ReadString(kSection, kKey, "");
    EXPECT_TRUE(folder == "/from 0" || folder == "/from 1") << folder;
    EXPECT_EQ(Entries(fs::path(row.file).parent_path().string()), std::set<std::string>{kName});
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
}

}  // namespace
}  // namespace platform
