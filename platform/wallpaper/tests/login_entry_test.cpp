// The login entry as a real autostart reads it: dex, which applies
// NotShowIn and TryExec as the desktop entry rules say, is asked (without
// running anything) whether it would start velmuro-restore at a login of
// each desktop the table names, and of desktops it does not.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/spawn.h"
#include "platform/wallpaper/restore.h"
#include "tests/support/home.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using platform::wallpaper::Desktop;
using platform::wallpaper::Keeps;

class LoginEntryUnderDex : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::FindProgram("dex", {}).empty()) GTEST_SKIP() << "dex is not installed";
    ASSERT_TRUE(dir_.ok());
    root_ = dir_.path();
    fs::create_directories(root_ + "/autostart");
  }
  void WriteEntry(const std::string& program) {
    std::ofstream(root_ + "/autostart/velmuro-restore.desktop") << platform::wallpaper::LoginEntryText(program);
  }
  // Whether dex would start the entry at a login of `desktop`.
  bool Starts(const std::string& desktop) {
    const testsupport::Ran run = testsupport::Run(
        {"dex", "--autostart", "--dry-run", "--environment", desktop, "--search-paths", root_ + "/autostart"},
        {.env = {"HOME=" + root_, "XDG_CONFIG_HOME=" + root_}});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.status, 0) << desktop << ": " << run.err;
    return run.out.find("Executing command") != std::string::npos;
  }
  const testsupport::TempDir dir_{"velmuro-entry-test"};
  std::string root_;
};

// A program that exists, as TryExec needs.
std::string Program() { return platform::FindProgram("true", {}); }

TEST_F(LoginEntryUnderDex, StartsOnEveryDesktopButThoseThatAlwaysKeepTheirWallpaper) {
  WriteEntry(Program());
  for (const Desktop& desktop : platform::wallpaper::Desktops()) {
    for (const std::string_view name : desktop.names) {
      EXPECT_EQ(Starts(std::string(name)), desktop.keeps != Keeps::kWallpaper) << name;
    }
  }
  EXPECT_TRUE(Starts("LXQt")) << "LXQt's backend records wallpapers that only the restore brings back";
  for (const char* other : {"i3", "river", "Enlightenment", "<b>GNOME</b>", "Deepin"}) {
    EXPECT_TRUE(Starts(other)) << other;
  }
}

TEST_F(LoginEntryUnderDex, AProgramThatIsGoneIsNotStarted) {
  WriteEntry(root_ + "/moved away/velmuro-restore");
  for (const char* desktop : {"i3", "LXQt", "sway"}) EXPECT_FALSE(Starts(desktop)) << desktop;
}

}  // namespace
