// The desktops whose wallpaper is changed by running their own tool: sway
// (swaymsg), LXQt (pcmanfm-qt) and LXDE (pcmanfm), each the real one.
//
// sway runs headless, one per test, as an unprivileged user when the tests
// run as root (sway refuses root). What sway made of a file name is read
// back from its background program's command line: the exact path shown.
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
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QSettings>
#include <QString>

#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/tests/backend_contract.h"
#include "tests/support/compositor.h"
#include "tests/support/process.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screenshot.h"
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
using testsupport::Sandbox;
using testsupport::Start;
using testsupport::Stop;
using testsupport::WaitFor;

namespace {

// Others (sway's own user) may pass through to the pictures; the user's
// folders stay private.
const auto* const sandbox =
    Sandbox::Add({.name = "velmuro-spawn", .passable = true, .bus = Sandbox::Bus::kUnreachable});

std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    parts.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return parts;
}

// --------------------------------------------------------------------- sway

// File names that each break a naive way of quoting for sway: blanks (and
// two in a row), quotes, sway variables and shell expansions, backslashes
// before quotes and '$', command separators, and runs of escaped quotes that
// sway's command splitter miscounts.
const char* const kHostileNames[] = {
    "plain.bmp",
    "two  blanks\tand a tab .bmp",
    "it's \"quoted\".bmp",
    "$HOME $mod $$ $.bmp",
    "\\$mod back\\slash \\\\ \\.bmp",
    "`touch pwned-tick`.bmp",
    "$(touch pwned-sub) ${HOME}.bmp",
    "a;nop, b;exec touch pwned-exec.bmp",
    "x\"\";exec touch pwned-dq;\".bmp",
    "x\\'\\';exec touch pwned-sq;'.bmp",
    "\\\"\\\";exec touch pwned-bs;.bmp",
    "glob * ? [ab] {c,d} ~ # & | < > ( ).bmp",
    "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.bmp",
    "latin1-\xe9.bmp",
};

// A headless sway of its own, with a configuration that sets variables a
// naive quoting would expand, and two outputs, one with a picture of its own.
class SwaySession {
 protected:
  void StartSway() {
    pictures_ = Sandbox::root + "/pictures";
    fs::create_directory(pictures_);
    chmod(pictures_.c_str(), 0755);
    sway_ = std::make_unique<testsupport::HeadlessCompositor>(Sandbox::root + "/sway");
    socket_ = sway_->Runtime() + "/sway.sock";
    const std::string config = Sandbox::root + "/sway-config";
    start_ = Picture("start.bmp");
    std::ofstream(config) << "xwayland disable\n"
                          << "set $mod Mod4\n"
                          << "set $HOME /not/this\n"
                          << "output * bg " << start_ << " fit\n"
                          << "output HEADLESS-2 bg " << Picture("other.bmp") << " fit\n";
    chmod(config.c_str(), 0644);
    sway_->Start({.command = {"sway", "-c", config}, .outputs = 2, .env = {"SWAYSOCK=" + socket_}});
    ASSERT_TRUE(sway_->Running()) << "sway (Debian's sway package) did not start:\n" << ReadWhole(sway_->Log());
    ASSERT_TRUE(WaitFor([&] { return Swaymsg({"-t", "get_version"}).status == 0; }))
        << "sway does not answer:\n" << ReadWhole(sway_->Log());
    ASSERT_TRUE(WaitFor([&] { return Shown().size() == 2; })) << Describe(Shown());
  }
  void StopSway() { sway_.reset(); }

  testsupport::Ran Swaymsg(std::vector<std::string> args) {
    args.insert(args.begin(), {"swaymsg", "--socket=" + socket_});
    return testsupport::Run(args);
  }

  std::string Picture(const std::string& name) {
    const std::string path = pictures_ + "/" + name;
    testsupport::WriteBitmap(path);
    chmod(path.c_str(), 0644);
    return path;
  }

  Environment SwayEnv() const { return {{"XDG_CURRENT_DESKTOP", "sway"}, {"SWAYSOCK", socket_}}; }

  struct Background {
    std::string image, mode, colour;
    bool operator==(const Background&) const = default;
  };
  // Output name -> what this sway's background program shows there. While
  // sway replaces that program, the old one may linger: the newest counts.
  std::map<std::string, Background> Shown() const {
    std::vector<std::string> args;
    unsigned long long newest = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string dir = entry.path().string();
      struct stat info {};
      if (stat(dir.c_str(), &info) != 0 || info.st_uid != sway_->user().uid ||
          ReadWhole(dir + "/comm") != "swaybg\n") {
        continue;
      }
      const auto environment = SplitNul(ReadWhole(dir + "/environ"));
      if (std::find(environment.begin(), environment.end(), "SWAYSOCK=" + socket_) == environment.end()) {
        continue;
      }
      // Field 22 of stat, the start time, counted from the end of the name.
      const std::string stat = ReadWhole(dir + "/stat");
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      std::string field;
      for (int i = 3; i < 22; ++i) fields >> field;
      unsigned long long start = 0;
      fields >> start;
      if (args.empty() || start >= newest) {
        args = SplitNul(ReadWhole(dir + "/cmdline"));
        newest = start;
      }
    }
    std::map<std::string, Background> shown;
    std::string output;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
      if (args[i] == "-o") output = args[i + 1];
      if (args[i] == "-i") shown[output].image = args[i + 1];
      if (args[i] == "-m") shown[output].mode = args[i + 1];
      if (args[i] == "-c") shown[output].colour = args[i + 1];
    }
    return shown;
  }
  static std::string Describe(const std::map<std::string, Background>& shown) {
    std::string text = "swaybg shows:";
    for (const auto& [output, bg] : shown) {
      text += " [" + output + ": " + bg.image + " " + bg.mode + " " + bg.colour + "]";
    }
    return text;
  }
  // Waits for sway to restart its background program on `image`.
  std::map<std::string, Background> ShownOnceItIs(const std::string& image) const {
    std::map<std::string, Background> shown;
    WaitFor([&] {
      shown = Shown();
      return shown.count("*") != 0 && shown["*"].image == image;
    }, std::chrono::seconds(5));
    return shown;
  }

  std::string pictures_, socket_, start_;
  std::unique_ptr<testsupport::HeadlessCompositor> sway_;
};

class RealSway : public ::testing::Test, protected SwaySession {
 protected:
  void SetUp() override { StartSway(); }
  void TearDown() override { StopSway(); }
};

TEST_F(RealSway, ShowsEveryHostileNameExactlyOnEveryOutputAndRunsNothing) {
  const Backend& sway = BackendNamed("sway");
  for (const char* name : kHostileNames) {
    const std::string path = Picture(name);
    const Result result = sway.apply(path, SwayEnv());
    EXPECT_EQ(result.outcome, Outcome::kApplied) << name << ": " << result.reason;
    if (result.outcome != Outcome::kApplied) continue;
    // The placement is the one the user's configuration gave; the output
    // that had a picture of its own shows the new one as well.
    EXPECT_EQ(Describe(ShownOnceItIs(path)), Describe({{"*", {path, "fit", ""}}, {"HEADLESS-2", {path, "fit", ""}}}))
        << name;
  }
  for (const auto& entry : fs::recursive_directory_iterator(sway_->Dir())) {
    EXPECT_EQ(entry.path().filename().string().find("pwned"), std::string::npos)
        << "sway ran a command from a file name: " << entry.path();
  }
}

// sway runs in another folder than ours: the path it gets is completed from
// the program's working folder first.
TEST_F(RealSway, CompletesARelativePathFromTheCurrentFolder) {
  const std::string path = Picture("-starts with a dash.bmp");
  const fs::path before = fs::current_path();
  fs::current_path(pictures_);
  const testsupport::ScopedEnv session{{"XDG_CURRENT_DESKTOP", "sway"}, {"SWAYSOCK", socket_}};
  const platform::WallpaperResult result = platform::SetDesktopWallpaper("./-starts with a dash.bmp");
  fs::current_path(before);
  ASSERT_EQ(result, platform::WallpaperResult::kApplied);
  EXPECT_EQ(ShownOnceItIs(pictures_ + "/./-starts with a dash.bmp")["*"].image,
            pictures_ + "/./-starts with a dash.bmp");
}

TEST_F(RealSway, RefusesALineBreakAndLeavesTheWallpaper) {
  const std::string path = Picture("line\nbreak;exec touch pwned-nl.bmp");
  const Result result = BackendNamed("sway").apply(path, SwayEnv());
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_NE(result.reason.find("line break"), std::string::npos) << result.reason;
  EXPECT_EQ(Shown()["*"].image, start_);
}

TEST_F(RealSway, KeepsTheCurrentPlacementOrFillsAfterASolidColour) {
  const Backend& sway = BackendNamed("sway");
  ASSERT_EQ(Swaymsg({"output * bg " + start_ + " tile"}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return Shown()["*"].mode == "tile"; })) << Describe(Shown());
  const std::string first = Picture("first.bmp");
  ASSERT_EQ(sway.apply(first, SwayEnv()).outcome, Outcome::kApplied);
  EXPECT_EQ(ShownOnceItIs(first)["*"].mode, "tile");

  ASSERT_EQ(Swaymsg({"output * bg #112233 solid_color"}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return Shown()["*"] == Background{"", "", "#112233"}; })) << Describe(Shown());
  const std::string second = Picture("second.bmp");
  ASSERT_EQ(sway.apply(second, SwayEnv()).outcome, Outcome::kApplied);
  EXPECT_EQ(ShownOnceItIs(second)["*"].mode, "fill");
}

// What sway draws, read back from its screen with grim: one colour, then
// another, over every output. The screenshots are kept in the build.
TEST_F(RealSway, TheScreenShowsEachWallpaperInTurn) {
  fs::create_directories(SCREENSHOT_DIR);
  std::vector<std::pair<int, int>> middles;
  const std::string outputs = Swaymsg({"-t", "get_outputs", "-r"}).out;
  const std::regex rect(R"re("rect": \{\s*"x": (\d+),\s*"y": (\d+),\s*"width": (\d+),\s*"height": (\d+))re");
  for (std::sregex_iterator it(outputs.begin(), outputs.end(), rect), end; it != end; ++it) {
    middles.emplace_back(std::stoi((*it)[1]) + std::stoi((*it)[3]) / 2, std::stoi((*it)[2]) + std::stoi((*it)[4]) / 2);
  }
  ASSERT_EQ(middles.size(), 2u) << outputs;
  struct Shot {
    const char* name;
    std::uint8_t red, green, blue;
  };
  for (const Shot& shot : {Shot{"red", 0xC8, 0x28, 0x1E}, Shot{"blue", 0x1E, 0x78, 0xC8}}) {
    const std::string path = pictures_ + "/" + shot.name + ".bmp";
    testsupport::WriteBitmap(path, 4, 4, shot.red, shot.green, shot.blue);
    chmod(path.c_str(), 0644);
    ASSERT_EQ(BackendNamed("sway").apply(path, SwayEnv()).outcome, Outcome::kApplied);
    // swaybg draws a moment after sway starts it; grim sees each output at
    // its place in the layout. The middle of each counts.
    std::string seen;
    const bool shown = WaitFor([&] {
      const testsupport::Screenshot screen = sway_->Grab();
      if (!screen.ok()) {
        seen = "no screenshot from grim: " + screen.error;
        return false;
      }
      seen.clear();
      bool all = true;
      for (const auto& [x, y] : middles) {
        const testsupport::Rgb colour = screen.At(x, y);
        char text[16];
        std::snprintf(text, sizeof text, " #%02x%02x%02x", colour.r & 0xFF, colour.g & 0xFF, colour.b & 0xFF);
        seen += text;
        all = all && colour == testsupport::Rgb{shot.red, shot.green, shot.blue};
      }
      return all;
    }, std::chrono::seconds(10));
    testsupport::Run({"grim", std::string(SCREENSHOT_DIR) + "/sway-" + shot.name + ".png"},
        {.env = testsupport::EnvWith({{"WAYLAND_DISPLAY", sway_->Socket()}})});
    EXPECT_TRUE(shown) << shot.name << ": the screen shows" << seen << " (" << SCREENSHOT_DIR << ")";
  }
}

TEST(Sway, UnavailableWithoutSwayOrWithoutSwaymsg) {
  const std::string path = Sandbox::root + "/a.bmp";
  testsupport::WriteBitmap(path);
  const Backend& sway = BackendNamed("sway");
  const Result noSway = sway.apply(path, {{"SWAYSOCK", Sandbox::root + "/no-such.sock"}});
  EXPECT_EQ(noSway.outcome, Outcome::kUnavailable);
  EXPECT_NE(noSway.reason.find("no-such.sock"), std::string::npos) << noSway.reason;

  fs::create_directory(Sandbox::root + "/empty");
  const Result noTool =
      sway.apply(path, {{"SWAYSOCK", Sandbox::root + "/no-such.sock"}, {"PATH", Sandbox::root + "/empty"}});
  EXPECT_EQ(noTool.outcome, Outcome::kUnavailable);
  EXPECT_NE(noTool.reason.find("swaymsg"), std::string::npos) << noTool.reason;
}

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
  void StartManager(const Manager& m) {
    const std::string config = Sandbox::root + "/home/.config";  // the sandbox's XDG_CONFIG_HOME
    fs::create_directories(fs::path(config + m.settings).parent_path());
    std::ofstream(config + m.settings) << m.seed;
    pictures_ = Sandbox::root + "/pictures";
    fs::create_directories(pictures_);

    x_ = std::make_unique<testsupport::XServer>(testsupport::XServer::Xvfb{"1280x1024x24"});
    ASSERT_TRUE(x_->Up()) << x_->Error();
    setenv("DISPLAY", x_->Display().c_str(), 1);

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
  }
  void TearDown() override {
    for (const pid_t pid : running_) Stop(pid);
    setenv("PATH", path_.c_str(), 1);
    unsetenv("STANDIN_EXIT");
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
// The backend contract, against the real sway and the real desktop managers.

class SwayRig : public testsupport::BackendRig, private SwaySession {
 public:
  const char* Backend() const override { return "sway"; }
  void Start() override { StartSway(); }
  void Stop() override { StopSway(); }
  Environment Session() const override { return SwayEnv(); }
  Environment MakeAbsent() override {
    return {{"XDG_CURRENT_DESKTOP", "sway"}, {"SWAYSOCK", Sandbox::root + "/no-such.sock"}};
  }
  std::string Stored(const std::string& expected) const override { return ShownOnceItIs(expected)["*"].image; }
  std::optional<std::string> Refuses(std::string_view row) const override {
    if (row == "line break") return "sway's commands end at a line break, and its bg command has no escape for it";
    return std::nullopt;
  }
  std::string PictureFolder() const override {
    const std::string folder = Sandbox::root + "/pictures";
    fs::create_directories(folder);
    chmod(folder.c_str(), 0755);
    return folder;
  }
};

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

 private:
  Manager m_;
};

SwayRig swayRig;
ManagerRig lxqtRig(kLxqt), lxdeRig(kLxde);

INSTANTIATE_TEST_SUITE_P(Programs, BackendContract,
                         ::testing::Values<testsupport::BackendRig*>(&lxqtRig, &lxdeRig, &swayRig),
                         testsupport::RigName);

}  // namespace
