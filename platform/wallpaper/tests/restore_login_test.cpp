// The restore at an LXQt login, where velmuro-restore starts beside the
// desktop's pcmanfm-qt: it waits until that one runs before asking it, and
// asks nothing on a desktop that keeps its own wallpaper. pcmanfm-qt is
// played by stand-ins: a copy of sleep under its name as the desktop's, and
// on the session's PATH a script that records its arguments.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/processes.h"
#include "platform/spawn.h"
#include "platform/wallpaper/remember.h"
#include "platform/wallpaper/restore.h"
#include "tests/support/home.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_bitmap.h"

namespace {

namespace fs = std::filesystem;
using platform::wallpaper::Environment;

class LxqtLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend finds pcmanfm-qt among all of this user's processes.
    if (!platform::posix::ProcessesNamed("pcmanfm-qt", getuid()).empty()) {
      GTEST_SKIP() << "a pcmanfm-qt of another session runs for this user";
    }
    ASSERT_TRUE(dir_.ok());
    for (const char* sub : {"bin", "desktop", "config"}) fs::create_directories(root_ + "/" + sub);
    std::ofstream(root_ + "/bin/pcmanfm-qt") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << root_ << "/asked\"\n";
    chmod((root_ + "/bin/pcmanfm-qt").c_str(), 0755);
    fs::copy_file(platform::FindProgram("sleep", {}), root_ + "/desktop/pcmanfm-qt");
    testsupport::WriteBitmap(picture_);
  }
  void TearDown() override { testsupport::Stop(desktop_); }
  // The session: no bus, so that the desktop's pcmanfm-qt is ready once it
  // runs; its settings in a folder of their own; the display LXQt's backend
  // asks for, which the stand-ins never open.
  Environment Session(const char* desktop) const {
    return {{"XDG_CURRENT_DESKTOP", desktop},
            {"DISPLAY", ":0"},
            {"PATH", root_ + "/bin:/usr/bin:/bin"},
            {"XDG_CONFIG_HOME", root_ + "/config"},
            {"XDG_CONFIG_DIRS", root_ + "/none"}};
  }
  void StartDesktop() {
    desktop_ = testsupport::Start({root_ + "/desktop/pcmanfm-qt", "600"});
    ASSERT_GT(desktop_, 0);
  }
  std::string Asked() const { return testsupport::ReadWhole(root_ + "/asked"); }
  const testsupport::TempDir dir_{"velmuro-login-test"};
  const std::string root_ = dir_.path();
  // The record is kept in this process's configuration folder.
  const testsupport::ScopedEnv config_{{"XDG_CONFIG_HOME", root_ + "/config"}};
  const std::string picture_ = root_ + "/sky.bmp";
  pid_t desktop_ = -1;
};

TEST_F(LxqtLogin, TheRestoreWaitsForTheDesktopsPcmanfmQtThenAsksIt) {
  platform::wallpaper::RememberForNextLogin(picture_, "lxqt");
  auto restore = std::async(std::launch::async, [&] { return platform::wallpaper::RestoreWallpaper(Session("LXQt")); });
  // Not there yet: nothing is asked.
  EXPECT_EQ(restore.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
  EXPECT_EQ(Asked(), "");
  StartDesktop();
  ASSERT_EQ(restore.wait_for(std::chrono::seconds(platform::wallpaper::kReadySeconds)), std::future_status::ready);
  EXPECT_EQ(restore.get(), platform::WallpaperResult::kApplied);
  EXPECT_EQ(Asked(), "--set-wallpaper=" + picture_ + "\n--wallpaper-mode=stretch\n");
  // Still asked for at the next login.
  const auto record = platform::wallpaper::ReadLoginRecord();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->restoreWith, "lxqt");
}

TEST_F(LxqtLogin, ADesktopThatKeepsItsOwnIsNeitherWaitedForNorAsked) {
  platform::wallpaper::RememberForNextLogin(picture_, "lxqt");
  StartDesktop();
  for (const char* desktop : {"GNOME", "LXDE", "XFCE"}) {
    EXPECT_EQ(platform::wallpaper::RestoreWallpaper(Session(desktop)), platform::WallpaperResult::kApplied);
    EXPECT_EQ(Asked(), "") << desktop;
  }
}

// Past the deadline, the restore asks anyway, and the backend says why
// nothing changed.
TEST_F(LxqtLogin, WithoutTheDesktopTheRestoreGivesUpAtItsDeadline) {
  platform::wallpaper::RememberForNextLogin(picture_, "lxqt");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform::wallpaper::RestoreWallpaper(Session("LXQt")), platform::WallpaperResult::kUnsupported);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("pcmanfm-qt"), std::string::npos);
  EXPECT_EQ(Asked(), "");
}

}  // namespace
