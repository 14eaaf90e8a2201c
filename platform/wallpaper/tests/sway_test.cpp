// sway, the real one, headless, one per test, as an unprivileged user when
// the tests run as root (sway refuses root). What sway made of a file name
// is read back from its background program's command line: the exact path
// shown, and the screen through grim.

#include <gtest/gtest.h>
#include <signal.h>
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
using testsupport::SplitNul;
using testsupport::Sandbox;
using testsupport::Start;
using testsupport::Stop;
using testsupport::WaitFor;

namespace {

// Others (sway's own user) may pass through to the pictures; the user's
// folders stay private.
const auto* const sandbox =
    Sandbox::Add({.name = "velmuro-sway", .passable = true, .bus = Sandbox::Bus::kUnreachable});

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
  // The /proc folders of this sway's background programs.
  std::vector<std::string> Swaybgs() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string dir = entry.path().string();
      struct stat info {};
      if (stat(dir.c_str(), &info) != 0 || info.st_uid != sway_->user().uid ||
          ReadWhole(dir + "/comm") != "swaybg\n") {
        continue;
      }
      const auto environment = SplitNul(ReadWhole(dir + "/environ"));
      if (std::find(environment.begin(), environment.end(), "SWAYSOCK=" + socket_) != environment.end()) {
        found.push_back(dir);
      }
    }
    return found;
  }
  // Output name -> what this sway's background program shows there. While
  // sway replaces that program, the old one may linger: the newest counts.
  std::map<std::string, Background> Shown() const {
    std::vector<std::string> args;
    unsigned long long newest = 0;
    for (const std::string& dir : Swaybgs()) {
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
  // Waits until sway's background program shows `expected` (one command
  // list may restart it once per command, each showing a step on the way),
  // and gives what it shows then.
  std::map<std::string, Background> ShownOnceItShows(const std::map<std::string, Background>& expected) const {
    std::map<std::string, Background> shown;
    WaitFor([&] { return (shown = Shown()) == expected; }, std::chrono::seconds(5));
    return shown;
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

// The outputs named one by one, each with a placement of its own (and the
// first with a colour around the picture), as a user's configuration has
// them.
class RealSwayPerOutput : public RealSway {
 protected:
  void SetUp() override {
    RealSway::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(
        Swaymsg({"output HEADLESS-1 bg " + start_ + " center #00a000; output HEADLESS-2 bg " + start_ + " tile"})
            .status,
        0);
    ASSERT_TRUE(WaitFor([&] { return Shown() == PlacedAsGiven(start_); })) << Describe(Shown());
  }
  // What the background program shows with `image` in those placements.
  static std::map<std::string, Background> PlacedAsGiven(const std::string& image) {
    return {{"*", {image, "fit", ""}}, {"HEADLESS-1", {image, "center", "#00a000"}}, {"HEADLESS-2", {image, "tile", ""}}};
  }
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
  // The colour stays around the picture.
  EXPECT_EQ(ShownOnceItIs(second)["*"], (Background{second, "fill", "#112233"}));
}

// Outputs named one by one keep each its own placement and colour; only the
// picture changes. The screen is read back in wayland_outputs_test.
TEST_F(RealSwayPerOutput, EachOutputKeepsItsOwnPlacementAndColour) {
  const std::string path = Picture("per output.bmp");
  const Result result = BackendNamed("sway").apply(path, SwayEnv());
  ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;
  EXPECT_EQ(Describe(ShownOnceItShows(PlacedAsGiven(path))), Describe(PlacedAsGiven(path)));
}

// sway replaces its background program after each change. A change that
// comes while none runs (the old one ended, the new one not started) keeps
// the placements recorded with the last change, not sway's default.
TEST_F(RealSwayPerOutput, AChangeWhileNoBackgroundProgramRunsKeepsTheLastPlacements) {
  const std::string first = Picture("first.bmp");
  ASSERT_EQ(BackendNamed("sway").apply(first, SwayEnv()).outcome, Outcome::kApplied);
  ASSERT_EQ(Describe(ShownOnceItShows(PlacedAsGiven(first))), Describe(PlacedAsGiven(first)));
  for (const std::string& dir : Swaybgs()) kill(std::stoi(dir.substr(dir.rfind('/') + 1)), SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return Swaybgs().empty(); })) << "sway's swaybg did not end: " << [&] {
    std::string left;
    for (const std::string& dir : Swaybgs()) left += dir + " " + ReadWhole(dir + "/stat") + "\n";
    return left;
  }();

  const std::string second = Picture("second.bmp");
  ASSERT_EQ(BackendNamed("sway").apply(second, SwayEnv()).outcome, Outcome::kApplied);
  EXPECT_EQ(Describe(ShownOnceItShows(PlacedAsGiven(second))), Describe(PlacedAsGiven(second)));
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

// ---------------------------------------------------------------------------
// The backend contract, against the real sway.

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
  // Without SWAYSOCK: the sway that serves the session's Wayland display is
  // found by the sockets it listens on; where none does, the reason names
  // the variable.
  std::vector<SessionWithout> SessionsWithout() const override {
    const std::string runtime = sway_->Runtime();
    // sway's display socket, linked into a runtime folder of this process's
    // user (sway's is another's when the tests run as root): a socket that is
    // not the folder's user's is not used.
    const std::string otherRuntime = Sandbox::root + "/other-runtime";
    fs::create_directories(otherRuntime);
    fs::remove(otherRuntime + "/wayland-1");
    const bool linked = link(sway_->Socket().c_str(), (otherRuntime + "/wayland-1").c_str()) == 0;
    std::vector<SessionWithout> rows = {
        {"SWAYSOCK unset, sway serving the display",
         {{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", sway_->Display()}, {"XDG_RUNTIME_DIR", runtime}},
         ""},
        {"SWAYSOCK unset, the display given as a path",
         {{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", sway_->Socket()}, {"XDG_RUNTIME_DIR", runtime}},
         ""},
        {"SWAYSOCK unset, no sway serving the display",
         {{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", runtime}},
         "SWAYSOCK"},
        {"SWAYSOCK unset, a runtime folder without sway's sockets",
         {{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", sway_->Display()},
          {"XDG_RUNTIME_DIR", Sandbox::root}},
         "SWAYSOCK"},
        {"SWAYSOCK unset, no display at all", {{"XDG_CURRENT_DESKTOP", "sway"}}, "SWAYSOCK"},
    };
    if (linked && sway_->user().IsAnother()) {
      rows.push_back({"SWAYSOCK unset, the display's socket another user's",
                      {{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", "wayland-1"},
                       {"XDG_RUNTIME_DIR", otherRuntime}},
                      "SWAYSOCK"});
    }
    return rows;
  }
  std::string PictureFolder() const override {
    const std::string folder = Sandbox::root + "/pictures";
    fs::create_directories(folder);
    chmod(folder.c_str(), 0755);
    return folder;
  }
};


SwayRig swayRig;

INSTANTIATE_TEST_SUITE_P(Programs, BackendContract, ::testing::Values<testsupport::BackendRig*>(&swayRig),
                         testsupport::RigName);

}  // namespace
