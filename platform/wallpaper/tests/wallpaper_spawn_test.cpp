// The desktops whose wallpaper is changed by running their own desktop
// manager's tool: LXQt (pcmanfm-qt) and LXDE (pcmanfm), each the real one.
//
// pcmanfm-qt and pcmanfm run as the desktop manager of a session of their
// own (Xvfb and a private bus); what they keep for the next login is read
// back from their settings. Stand-ins serve only where the real ones cannot
// show it: a manager of another user, a tool that refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QSettings>
#include <QString>

#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/tests/backend_contract.h"
#include "tests/support/process.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_bitmap.h"
#include "tests/support/wallpaper_backends.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;
using platform::wallpaper::Backend;
using platform::wallpaper::Environment;
using platform::wallpaper::Outcome;
using testsupport::BackendContract;
using testsupport::BackendNamed;
using platform::wallpaper::Result;
using testsupport::ReadWhole;
using testsupport::SplitNul;
using testsupport::Sandbox;
using testsupport::Start;
using testsupport::Stop;
using testsupport::WaitFor;

namespace {

const auto* const sandbox =
    Sandbox::Add({.name = "velmuro-spawn", .passable = true, .bus = Sandbox::Bus::kUnreachable});

// ------------------------------------------------------------- LXQt, LXDE

struct Manager {
  const char* backend;
  const char* program;
  std::vector<std::string> desktopCommand;  // as the session starts it
  const char* settings;                     // under XDG_CONFIG_HOME
  const char* seed;                         // the user's settings before
};
void PrintTo(const Manager& m, std::ostream* out) { *out << m.backend; }

const Manager kLxqt = {"lxqt", "pcmanfm-qt", {"pcmanfm-qt", "--desktop", "--profile=lxqt"},
                       "/pcmanfm-qt/lxqt/settings.conf", "[Desktop]\nWallpaperMode=zoom\nWallpaper=/old.bmp\n"};
const Manager kLxde = {"lxde", "pcmanfm", {"pcmanfm", "--desktop", "--profile", "LXDE"},
                       "/pcmanfm/LXDE/desktop-items-0.conf", "[*]\nwallpaper_mode=center\nwallpaper=/old.bmp\n"};

// The wallpaper and its placement as the manager keeps them for the next
// login. pcmanfm-qt keeps Qt settings; pcmanfm writes the path as it is and
// reads it back the same way.
std::pair<std::string, std::string> Kept(const Manager& m) {
  const std::string file = Sandbox::root + "/home/.config" + m.settings;
  if (m.backend == std::string("lxqt")) {
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    return {settings.value("Desktop/Wallpaper").toString().toStdString(),
            settings.value("Desktop/WallpaperMode").toString().toStdString()};
  }
  std::pair<std::string, std::string> kept;
  std::istringstream lines(ReadWhole(file));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("wallpaper=")) kept.first = line.substr(10);
    if (line.starts_with("wallpaper_mode=")) kept.second = line.substr(15);
  }
  return kept;
}

// A desktop session of its own: Xvfb, a private session bus, and the desktop
// manager started as LXQt or LXDE start it.
class ManagerSession {
 protected:
  // `seed` null: a home the manager never ran in. `prepare` readies the
  // display (its monitors, its workspaces) before the manager starts.
  void StartManager(const Manager& m, const std::function<void(const std::string& display)>& prepare = {},
                    const std::string& screen = "1280x1024x24") {
    const std::string config = Sandbox::root + "/home/.config";  // the sandbox's XDG_CONFIG_HOME
    fs::remove_all(fs::path(config + m.settings).parent_path());
    fs::create_directories(fs::path(config + m.settings).parent_path());
    if (m.seed != nullptr) std::ofstream(config + m.settings) << m.seed;
    pictures_ = Sandbox::root + "/pictures";
    fs::create_directories(pictures_);

    x_ = std::make_unique<testsupport::XServer>(testsupport::XServer::Xvfb{screen});
    ASSERT_TRUE(x_->Up()) << x_->Error();
    setenv("DISPLAY", x_->Display().c_str(), 1);
    if (prepare) prepare(x_->Display());
    if (::testing::Test::HasFatalFailure()) return;

    bus_ = std::make_unique<testsupport::PrivateBus>(
        std::vector<std::pair<std::string, std::optional<std::string>>>{}, "", Sandbox::root);
    ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    display_ = x_->Display().substr(1);
    session_ = m;
    LaunchManager();
  }

  // The desktop manager alone, in the session running.
  void LaunchManager() {
    const Manager& m = session_;
    const std::string display = display_;
    // A socket left by the one before is no sign of this one.
    fs::remove(Sandbox::Runtime() + "/pcmanfm-socket--" + display);
    manager_ = Start(m.desktopCommand, {.log = Sandbox::root + "/manager.log"});
    ASSERT_GT(manager_, 0);
    // Ready once it takes requests from a second start: pcmanfm on its
    // socket, pcmanfm-qt under its bus name.
    ASSERT_TRUE(WaitFor([&] {
      if (m.backend == std::string("lxde")) {
        return fs::exists(Sandbox::Runtime() + "/pcmanfm-socket--" + display);
      }
      return testsupport::Run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                  "org.freedesktop.DBus.NameHasOwner", "string:org.pcmanfm.PCManFM"})
                 .out.find("true") != std::string::npos;
    })) << ReadWhole(Sandbox::root + "/manager.log");
  }
  void StopManager() {
    Stop(manager_);
    manager_ = -1;
    bus_.reset();
    x_.reset();
  }

  Manager session_{};
  std::string pictures_, display_;  // the display's number
  std::unique_ptr<testsupport::XServer> x_;
  std::unique_ptr<testsupport::PrivateBus> bus_;
  pid_t manager_ = -1;
};

class RealManager : public ::testing::TestWithParam<Manager>, protected ManagerSession {
 protected:
  void SetUp() override { StartManager(GetParam()); }
  void TearDown() override { StopManager(); }
};

TEST_P(RealManager, KeepsTheExactPathAndThePlacement) {
  const Manager& m = GetParam();
  const std::string mode = Kept(m).second;
  const Backend& backend = BackendNamed(m.backend);
  std::vector<std::string> names = {"plain.bmp", "two  blanks 'q' \"dq\" $HOME `id` $(id) \\ ; , # [x] =.bmp",
                                    "--set-wallpaper=other.bmp", "cr\rand caf\xc3\xa9 \xe6\x97\xa5.bmp"};
  if (m.backend == std::string("lxqt")) names.push_back("line\nbreak.bmp");
  for (const std::string& name : names) {
    const std::string path = pictures_ + "/" + name;
    testsupport::WriteBitmap(path);
    const Result result = backend.apply(path, platform::wallpaper::CurrentEnvironment());
    EXPECT_EQ(result.outcome, Outcome::kApplied) << name << ": " << result.reason;
    std::pair<std::string, std::string> kept;
    WaitFor([&] { return (kept = Kept(m)).first == path; }, std::chrono::seconds(5));
    EXPECT_EQ(kept, std::make_pair(path, mode)) << name;
  }
  // A relative path (a relative folder in the settings) would otherwise be
  // resolved in the manager's folder, and "-x.bmp" taken for an option.
  testsupport::WriteBitmap(pictures_ + "/-x.bmp");
  const fs::path before = fs::current_path();
  fs::current_path(pictures_);
  const platform::WallpaperResult relative = [&] {
    const testsupport::ScopedEnv session{{"XDG_CURRENT_DESKTOP", m.backend}};
    return platform::SetDesktopWallpaper("-x.bmp");
  }();
  fs::current_path(before);
  EXPECT_EQ(relative, platform::WallpaperResult::kApplied);
  EXPECT_TRUE(WaitFor([&] { return Kept(m).first == pictures_ + "/-x.bmp"; }, std::chrono::seconds(5)))
      << Kept(m).first;
}

// LXQt's settings that name no placement draw the background colour alone:
// pcmanfm-qt started outside startlxqt's $XDG_CONFIG_DIRS finds no profile
// and says "none". Velmuro asks for LXQt's placement (stretched), which
// pcmanfm-qt draws (shown on screen by the shell tests) but does not keep,
// so the wallpaper is also remembered for velmuro-restore at the next
// login. Settings with a placement of their own, the user's or the
// system's, need neither; a wallpaper remembered before follows the change.
class RealLxqtPlacement : public RealManager {};

TEST_P(RealLxqtPlacement, SettingsWithoutAPlacementAreRememberedForTheNextLogin) {
  const Manager& m = GetParam();
  const std::string config = Sandbox::Config();
  const std::string profile = config + "/pcmanfm-qt/lxqt";
  const std::string remembered = config + "/velmuro/last-wallpaper";
  const std::string entry = config + "/autostart/velmuro-restore.desktop";
  const std::string system = Sandbox::root + "/xdg";
  fs::create_directories(system + "/pcmanfm-qt/lxqt");
  std::ofstream(system + "/pcmanfm-qt/lxqt/settings.conf") << "[Desktop]\nWallpaperMode=tile\n";
  struct Case {
    const char* name;
    const char* userSettings;  // nullptr: no folder for the profile at all
    bool systemSettings;       // $XDG_CONFIG_DIRS holds the profile with "tile"
    bool rememberedBefore;     // a wallpaper was remembered by an earlier run
    const char* placement;     // as pcmanfm-qt keeps it
    bool remembered;
  };
  const Case cases[] = {
      {"none", "[Desktop]\nWallpaperMode=none\nWallpaper=/old.bmp\n", false, false, "none", true},
      {"no placement key", "[Desktop]\nWallpaper=/old.bmp\n", false, false, "none", true},
      {"no settings file", "", false, false, "none", true},
      {"no profile anywhere", nullptr, false, false, "none", true},
      {"a value pcmanfm-qt does not know", "[Desktop]\nWallpaperMode=<b>zoom</b>\n", false, false, "none", true},
      {"the user's placement", "[Desktop]\nWallpaperMode=zoom\n", false, false, "zoom", false},
      {"the system's placement", nullptr, true, false, "tile", false},
      {"the user's own, over the system's", "[Desktop]\nWallpaperMode=center\n", true, false, "center", false},
      {"a placement, remembered before", "[Desktop]\nWallpaperMode=fit\n", false, true, "fit", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    Stop(manager_);
    fs::remove_all(profile);
    fs::remove_all(config + "/velmuro");
    fs::remove_all(config + "/autostart");
    if (c.userSettings != nullptr) {
      fs::create_directories(profile);
      if (*c.userSettings != '\0') std::ofstream(profile + "/settings.conf") << c.userSettings;
    }
    if (c.systemSettings) {
      setenv("XDG_CONFIG_DIRS", (system + ":/etc/xdg").c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_DIRS");
    }
    if (c.rememberedBefore) {
      fs::create_directories(config + "/velmuro");
      std::ofstream(remembered) << "/pictures/earlier.bmp\n";
    }
    LaunchManager();
    const std::string path = pictures_ + "/case" + std::to_string(++n) + ".bmp";
    testsupport::WriteBitmap(path);
    const Result result = BackendNamed(m.backend).apply(path, platform::wallpaper::CurrentEnvironment());
    EXPECT_EQ(result.outcome, Outcome::kApplied) << c.name << ": " << result.reason;
    std::pair<std::string, std::string> kept;
    WaitFor([&] { return (kept = Kept(m)).first == path; }, std::chrono::seconds(5));
    EXPECT_EQ(kept, std::make_pair(path, std::string(c.placement))) << c.name;
    // Where pcmanfm-qt draws without keeping a placement, the record asks
    // LXQt's own backend to put it back at the next login.
    const std::string asks = std::string(c.placement) == "none" ? "restore-with lxqt\n" : "";
    EXPECT_EQ(ReadWhole(remembered), c.remembered ? asks + path + "\n" : "") << c.name;
    EXPECT_EQ(fs::exists(entry), c.remembered) << c.name;
  }
  unsetenv("XDG_CONFIG_DIRS");
}

INSTANTIATE_TEST_SUITE_P(Lxqt, RealLxqtPlacement, ::testing::Values(kLxqt),
                         [](const auto& info) { return std::string(info.param.backend); });

// pcmanfm writes a line break in a path into its settings as it is, and at
// the next login cannot read them at all: every desktop setting is lost.
TEST(LxdeBackend, RefusesALineBreakBeforeRunningAnything) {
  const Result result = BackendNamed("lxde").apply("/pictures/line\nbreak.bmp", {});
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_NE(result.reason.find("line break"), std::string::npos) << result.reason;
}

// pcmanfm-qt changes a name that is not UTF-8 on its way in, keeps the old
// picture and still ends with status 0: such a name is refused, whether or
// not it runs.
TEST(LxqtBackend, RefusesANameThatIsNotUtf8BeforeRunningAnything) {
  for (const char* name : {"/pictures/latin1-\xe9.bmp", "/pictures/\xff\xfe.bmp", "/pictures/cut-\xc3.bmp"}) {
    const Result result = BackendNamed("lxqt").apply(name, {});
    EXPECT_EQ(result.outcome, Outcome::kFailed) << name;
    EXPECT_NE(result.reason.find("not UTF-8"), std::string::npos) << result.reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, RealManager, ::testing::Values(kLxqt, kLxde),
                         [](const auto& info) { return std::string(info.param.backend); });

// ------------------------------------------------------- LXDE, every monitor

// pcmanfm on two monitors (RandR monitors of one Xvfb screen, as GTK and so
// pcmanfm count them) keeps a settings file per monitor and reads the other
// monitors' files only when it starts: what it shows there is seen at its
// next start, on the screen.
class LxdeMonitors : public ::testing::Test, protected ManagerSession {
 protected:
  static constexpr int kWidth = 640, kHeight = 480;  // each monitor's

  // pcmanfm started on two monitors with `workspaces` set on the root
  // window (0: none), in a home holding `seeds` (monitor number, text).
  void StartOnTwoMonitors(int workspaces, const std::map<int, std::string>& seeds = {}) {
    const Manager fresh = {"lxde", "pcmanfm", {"pcmanfm", "--desktop", "--profile", "LXDE"},
                           "/pcmanfm/LXDE/desktop-items-0.conf", nullptr};
    StartManager(
        fresh,
        [&](const std::string& display) {
          const std::string size = std::to_string(kWidth) + "/169x" + std::to_string(kHeight) + "/127";
          for (const std::vector<std::string>& command :
               {std::vector<std::string>{"xrandr", "-display", display, "--setmonitor", "L", size + "+0+0", "screen"},
                {"xrandr", "-display", display, "--setmonitor", "R", size + "+" + std::to_string(kWidth) + "+0",
                 "none"}}) {
            const testsupport::Ran ran = testsupport::Run(command);
            ASSERT_EQ(ran.status, 0) << ran.err;
          }
          if (workspaces > 0) SetRoot("_NET_NUMBER_OF_DESKTOPS", workspaces);
          SetRoot("_NET_CURRENT_DESKTOP", 0);
          for (const auto& [monitor, text] : seeds) std::ofstream(Items(monitor), std::ios::binary) << text;
        },
        std::to_string(2 * kWidth) + "x" + std::to_string(kHeight) + "x24");
  }
  void TearDown() override { StopManager(); }

  void SetRoot(const std::string& property, int value) {
    const testsupport::Ran ran = testsupport::Run({"xprop", "-display", x_->Display(), "-root", "-f", property,
                                                   "32c", "-set", property, std::to_string(value)});
    ASSERT_EQ(ran.status, 0) << ran.err;
  }
  static std::string Items(int monitor) {
    return Sandbox::Config() + "/pcmanfm/LXDE/desktop-items-" + std::to_string(monitor) + ".conf";
  }
  // The value of `key` as pcmanfm wrote or reads it.
  static std::string Value(int monitor, const std::string& key) {
    std::istringstream lines(ReadWhole(Items(monitor)));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "<no " + key + ">";
  }
  // A picture of one colour of its own.
  std::string Picture(const std::string& name, testsupport::Rgb colour) {
    const std::string path = pictures_ + "/" + name;
    testsupport::WriteBitmap(path, 4, 4, colour.r, colour.g, colour.b);
    return path;
  }
  // Whether the middle of `monitor` comes to show `colour`.
  bool Shows(int monitor, testsupport::Rgb colour) {
    testsupport::Rgb seen;
    const bool shown = WaitFor(
        [&] {
          seen = x_->Grab().At(kWidth * monitor + kWidth / 2, kHeight / 2);
          return testsupport::Near(seen, colour, 6);
        },
        std::chrono::seconds(10));
    if (!shown) ADD_FAILURE() << "monitor " << monitor << " shows " << seen << ", not " << colour;
    return shown;
  }
  void Restart() {
    Stop(manager_);
    LaunchManager();
  }
};

TEST_F(LxdeMonitors, AFreshHomeGetsThePictureOnEveryMonitor) {
  StartOnTwoMonitors(0);
  const testsupport::Rgb colour{0xC0, 0x30, 0x60};
  const std::string path = Picture("fresh.bmp", colour);
  const Result result = BackendNamed("lxde").apply(path, platform::wallpaper::CurrentEnvironment());
  ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;
  Shows(0, colour);
  for (int monitor : {0, 1}) {
    EXPECT_EQ(Value(monitor, "wallpaper"), path) << monitor;
    EXPECT_NE(Value(monitor, "wallpaper_mode"), "color") << monitor << ": the colour alone hides the picture";
  }
  Restart();
  Shows(0, colour);
  Shows(1, colour);
}

TEST_F(LxdeMonitors, PicturesPerWorkspaceAreAllSetAndEverythingElseIsKept) {
  const std::string first = "[*]\nwallpaper_mode=stretch\nwallpaper_common=0\nwallpapers_configured=2\n"
                            "wallpaper0=/old0.bmp\nwallpaper1=/old1.bmp\ndesktop_bg=#102030\n";
  // Written by hand: a comment, a blank line, one workspace configured.
  const std::string second = "# the right monitor\n[*]\nwallpaper_mode=stretch\nwallpaper_common=0\n"
                             "wallpapers_configured=1\nwallpaper0=/right0.bmp\nshow_trash=0\n\n";
  StartOnTwoMonitors(2, {{0, first}, {1, second}});
  const testsupport::Rgb colour{0x30, 0xA0, 0x50};
  const std::string path = Picture("per-workspace.bmp", colour);
  const Result result = BackendNamed("lxde").apply(path, platform::wallpaper::CurrentEnvironment());
  ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;
  Shows(0, colour);

  // pcmanfm writes the first monitor's file itself, from what it holds.
  for (const char* key : {"wallpaper0", "wallpaper1"}) EXPECT_EQ(Value(0, key), path) << key;
  EXPECT_EQ(Value(0, "desktop_bg"), "#102030");
  EXPECT_EQ(Value(0, "wallpaper_mode"), "stretch");
  EXPECT_EQ(ReadWhole(Items(1)), "# the right monitor\n[*]\nwallpaper_mode=stretch\nwallpaper_common=0\n"
                                 "wallpapers_configured=2\nwallpaper0=" + path + "\nshow_trash=0\nwallpaper1=" +
                                     path + "\n\n");

  // The running pcmanfm writes its file again from what it holds, the old
  // picture of the other workspace too: each run sets it again after that.
  const std::string next = Picture("next.bmp", colour);
  ASSERT_EQ(BackendNamed("lxde").apply(next, platform::wallpaper::CurrentEnvironment()).outcome, Outcome::kApplied);
  for (const char* key : {"wallpaper0", "wallpaper1"}) EXPECT_EQ(Value(0, key), next) << key;
  EXPECT_EQ(Value(1, "wallpaper1"), next);

  // At the next start, on the second workspace, both monitors show it.
  Restart();
  SetRoot("_NET_CURRENT_DESKTOP", 1);
  Shows(0, colour);
  Shows(1, colour);
}

// The other monitors' files are the user's: a link planted at one's name,
// one of another user or far too large is left alone, with a reason, the
// first monitor changed all the same; a hand-written one keeps every byte
// but the picture.
TEST_F(LxdeMonitors, TheOtherMonitorsFilesAreChangedOnlyWhereTheyAreTheUsersOwn) {
  StartOnTwoMonitors(0);
  const testsupport::User other = testsupport::User::Unprivileged();
  const std::string elsewhere = Sandbox::TestFolder() + "/elsewhere.conf";
  const std::string markup = "\xEF\xBB\xBF[*]\r\n; <b>&amp;</b> \"q\" $HOME\r\nwallpaper_mode=fit\r\n"
                             "wallpaper=/old.bmp\r\ndesktop_font=<i>Sans</i> 12\r\n";
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> prepare;
    const char* picture;
    Outcome outcome;
    const char* reason;    // a part of it
    std::string expected;  // the second monitor's file after ("" : as before)
  };
  const std::vector<Case> cases = {
      {"a link planted at its name",
       [&](const std::string& file) {
         std::ofstream(elsewhere) << "[*]\nwallpaper=/theirs.bmp\n";
         fs::create_symlink(elsewhere, file);
       },
       "link.bmp", Outcome::kFailed, "symbolic link", ""},
      {"another user's file",
       [&](const std::string& file) {
         std::ofstream(file) << "[*]\nwallpaper=/theirs.bmp\n";
         ASSERT_TRUE(other.Own(file));
       },
       "other.bmp", Outcome::kFailed, "another user", ""},
      {"a huge file",
       [&](const std::string& file) { std::ofstream(file) << "[*]\nwallpaper=/old.bmp\n" << std::string(3 << 20, '#'); },
       "huge.bmp", Outcome::kFailed, "too large", ""},
      {"markup, a byte-order mark and CRLF", [&](const std::string& file) { std::ofstream(file) << markup; },
       "markup <b>&amp;</b>.bmp", Outcome::kApplied, "", "<kept but the picture>"},
      {"a line break in the picture's name", [&](const std::string& file) { std::ofstream(file) << markup; },
       "line\nbreak.bmp", Outcome::kFailed, "line break", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.outcome == Outcome::kFailed && std::string(c.reason) == "another user" && !other.IsAnother()) continue;
    const std::string file = Items(1);
    fs::remove(file);
    fs::remove(elsewhere);
    c.prepare(file);
    const std::string before = fs::is_symlink(file) ? ReadWhole(elsewhere) : ReadWhole(file);
    const std::string path = Picture(c.picture, {0x50, 0x60, 0x70});
    const Result result = BackendNamed("lxde").apply(path, platform::wallpaper::CurrentEnvironment());
    EXPECT_EQ(result.outcome, c.outcome) << result.reason;
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    if (c.expected.empty()) {
      EXPECT_EQ(fs::is_symlink(file) ? ReadWhole(elsewhere) : ReadWhole(file), before);
    } else {
      std::string expected = markup;
      expected.replace(expected.find("/old.bmp"), 8, path);
      EXPECT_EQ(ReadWhole(file), expected);
    }
    if (std::string(c.picture).find('\n') == std::string::npos) {
      EXPECT_EQ(Value(0, "wallpaper"), path);
    }
    fs::remove(file);
  }
}

// Which manager runs, and for whom, and what becomes of a refusal, are told
// with stand-ins: a copy of sleep under the manager's name, and on PATH a
// script that records its arguments and ends with STANDIN_EXIT.
class PcmanfmStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = Sandbox::root + "/bin";
    managers_ = Sandbox::root + "/managers";
    records_ = Sandbox::root + "/records";
    for (const std::string& dir : {bin_, managers_, records_}) fs::create_directories(dir);
    for (const Manager& m : {kLxqt, kLxde}) {
      const std::string script = bin_ + "/" + m.program;
      std::ofstream(script) << "#!/bin/sh\n"
                            << "printf '%s\\0' \"$@\" > \"" << records_ << "/" << m.program << "\"\n"
                            << "exit \"${STANDIN_EXIT:-0}\"\n";
      chmod(script.c_str(), 0755);
      fs::copy_file("/bin/sleep", managers_ + "/" + m.program, fs::copy_options::overwrite_existing);
    }
    path_ = platform::EnvValue(platform::CurrentEnvironment(), "PATH");
    setenv("PATH", (bin_ + ":" + path_).c_str(), 1);
    // The managers are reached through the session's display.
    x_ = std::make_unique<testsupport::XServer>(testsupport::XServer::Xvfb{});
    ASSERT_TRUE(x_->Up()) << x_->Error();
    setenv("DISPLAY", x_->Display().c_str(), 1);
  }
  void TearDown() override {
    for (const pid_t pid : running_) Stop(pid);
    setenv("PATH", path_.c_str(), 1);
    unsetenv("STANDIN_EXIT");
    unsetenv("DISPLAY");
  }

  // A process named `program`, as the desktop's manager would be.
  void RunManager(const std::string& program, std::vector<std::string> prefix = {}) {
    prefix.insert(prefix.end(), {managers_ + "/" + program, "600"});
    const pid_t pid = Start(prefix);
    ASSERT_GT(pid, 0);
    running_.push_back(pid);
    ASSERT_TRUE(WaitFor([&] { return ReadWhole("/proc/" + std::to_string(pid) + "/comm") == program + "\n"; }));
  }
  std::vector<std::string> Recorded(const std::string& program) {
    const std::string record = records_ + "/" + program;
    if (!fs::exists(record)) return {"<not run>"};
    std::vector<std::string> args = SplitNul(ReadWhole(record));
    fs::remove(record);
    return args;
  }

  std::string bin_, managers_, records_, path_;
  std::vector<pid_t> running_;
  std::unique_ptr<testsupport::XServer> x_;
};

TEST_F(PcmanfmStandIn, UnavailableUnlessItsOwnManagerRunsForThisUser) {
  for (const Manager& m : {kLxqt, kLxde}) {
    const Result none = BackendNamed(m.backend).apply("/p/a.bmp", platform::wallpaper::CurrentEnvironment());
    EXPECT_EQ(none.outcome, Outcome::kUnavailable) << m.backend;
    EXPECT_NE(none.reason.find(m.program), std::string::npos) << none.reason;
    EXPECT_EQ(Recorded(m.program), std::vector<std::string>{"<not run>"}) << m.backend;
  }
  // Each desktop's manager is not the other's ("pcmanfm" is not "pcmanfm-qt").
  RunManager("pcmanfm-qt");
  EXPECT_EQ(BackendNamed("lxde").apply("/p/a.bmp", platform::wallpaper::CurrentEnvironment()).outcome,
            Outcome::kUnavailable);
  EXPECT_EQ(Recorded("pcmanfm"), std::vector<std::string>{"<not run>"});
}

TEST_F(PcmanfmStandIn, AnotherUsersManagerDoesNotCount) {
  const testsupport::User other = testsupport::User::Unprivileged();
  if (!other.IsAnother()) GTEST_SKIP() << "needs root and the user nobody to run a process as another user";
  fs::permissions(managers_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
  for (const Manager& m : {kLxqt, kLxde}) {
    RunManager(m.program, other.prefix);
    EXPECT_EQ(BackendNamed(m.backend).apply("/p/a.bmp", platform::wallpaper::CurrentEnvironment()).outcome,
              Outcome::kUnavailable)
        << m.backend;
    EXPECT_EQ(Recorded(m.program), std::vector<std::string>{"<not run>"}) << m.backend;
  }
}

// Started from a timer or cron without the session's display, pcmanfm and
// pcmanfm-qt cannot reach the running one; the reason says which variable
// is missing or which display does not answer, not the status the tool
// ended with. The tool is not run where DISPLAY is unset.
TEST_F(PcmanfmStandIn, ADisplayThatIsMissingOrDoesNotAnswerIsNamed) {
  for (const Manager& m : {kLxqt, kLxde}) RunManager(m.program);
  setenv("STANDIN_EXIT", "1", 1);
  // A display number no server uses.
  const int unused = testsupport::UnusedDisplayNumber();
  struct Case {
    const char* name;
    std::optional<std::string> display;
    const char* named;
  };
  const Case cases[] = {
      {"DISPLAY unset", std::nullopt, "DISPLAY is not set"},
      {"DISPLAY empty", "", "DISPLAY is not set"},
      {"no server at DISPLAY", ":" + std::to_string(unused), "DISPLAY=:"},
      {"not a display name", "no-display", "DISPLAY=no-display"},
  };
  for (const Case& c : cases) {
    Environment env = platform::wallpaper::CurrentEnvironment();
    env.erase("DISPLAY");
    if (c.display) env["DISPLAY"] = *c.display;
    for (const Manager& m : {kLxqt, kLxde}) {
      const Result result = BackendNamed(m.backend).apply("/p/a.bmp", env);
      EXPECT_EQ(result.outcome, Outcome::kFailed) << m.backend << ", " << c.name;
      EXPECT_NE(result.reason.find(c.named), std::string::npos) << m.backend << ", " << c.name << ": " << result.reason;
      EXPECT_NE(result.reason.find(m.program), std::string::npos) << result.reason;
      if (!c.display || c.display->empty()) {
        EXPECT_EQ(Recorded(m.program), std::vector<std::string>{"<not run>"}) << m.backend << ", " << c.name;
      }
      Recorded(m.program);
    }
  }
}

TEST_F(PcmanfmStandIn, FailsWhenTheToolRefusesOrIsMissing) {
  for (const Manager& m : {kLxqt, kLxde}) RunManager(m.program);
  setenv("STANDIN_EXIT", "3", 1);
  for (const Manager& m : {kLxqt, kLxde}) {
    const Result refused = BackendNamed(m.backend).apply("/p/a.bmp", platform::wallpaper::CurrentEnvironment());
    EXPECT_EQ(refused.outcome, Outcome::kFailed) << m.backend;
    EXPECT_NE(refused.reason.find("3"), std::string::npos) << refused.reason;
  }
  setenv("PATH", (Sandbox::root + "/no-such-dir").c_str(), 1);
  for (const Manager& m : {kLxqt, kLxde}) {
    EXPECT_EQ(BackendNamed(m.backend).apply("/p/a.bmp", platform::wallpaper::CurrentEnvironment()).outcome,
              Outcome::kFailed)
        << m.backend;
  }
}

// ---------------------------------------------------------------------------
// The backend contract, against the real desktop managers.

class ManagerRig : public testsupport::BackendRig, private ManagerSession {
 public:
  explicit ManagerRig(const Manager& manager) : m_(manager) {}
  const char* Backend() const override { return m_.backend; }
  void Start() override { StartManager(m_); }
  void Stop() override { StopManager(); }
  // The session this process runs the manager in (its display and bus).
  Environment Session() const override {
    Environment env = platform::wallpaper::CurrentEnvironment();
    env["XDG_CURRENT_DESKTOP"] = m_.backend;
    return env;
  }
  // No desktop manager runs for this user in the process that asks.
  Environment MakeAbsent() override { return Session(); }
  std::string Stored(const std::string& expected) const override {
    std::string kept;
    WaitFor([&] { return (kept = Kept(m_).first) == expected; }, std::chrono::seconds(5));
    return kept;
  }
  std::optional<std::string> Refuses(std::string_view row) const override {
    if (m_.backend == std::string("lxde") && row == "line break") {
      return "pcmanfm writes the path into its settings as it is, and cannot read them back";
    }
    if (m_.backend == std::string("lxqt") && row == "not UTF-8") {
      return "pcmanfm-qt keeps the old picture for a file name that is not UTF-8, and still ends "
             "with status 0";
    }
    return std::nullopt;
  }
  std::string PictureFolder() const override {
    const std::string folder = Sandbox::root + "/pictures";
    fs::create_directories(folder);
    return folder;
  }
  // The manager is reached through the display alone (pcmanfm-qt in an X11
  // session as here).
  std::vector<SessionWithout> SessionsWithout() const override {
    Environment none = Session(), empty = Session(), gone = Session();
    none.erase("DISPLAY");
    empty["DISPLAY"] = "";
    const int unused = testsupport::UnusedDisplayNumber();
    gone["DISPLAY"] = ":" + std::to_string(unused);
    return {{"no DISPLAY", none, "DISPLAY"}, {"an empty DISPLAY", empty, "DISPLAY"},
            {"a DISPLAY no server answers at", gone, "DISPLAY"}};
  }

 private:
  Manager m_;
};

ManagerRig lxqtRig(kLxqt), lxdeRig(kLxde);

INSTANTIATE_TEST_SUITE_P(Programs, BackendContract,
                         ::testing::Values<testsupport::BackendRig*>(&lxqtRig, &lxdeRig),
                         testsupport::RigName);

}  // namespace
