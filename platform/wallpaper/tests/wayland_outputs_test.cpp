// Two outputs that show the wallpaper each in its own way, on real
// compositors running headless with two outputs (HEADLESS-1 and
// HEADLESS-2): the first with the picture centred on a colour, the second
// with it tiled. Velmuro2 and velmuro-restore run in the compositor's
// session, as its user, and grim's screenshot of each output shows what
// became of the placements:
// - sway, whose configuration places the pictures, reached without
//   SWAYSOCK (as from a program started outside sway's own children);
// - compositors without a wallpaper of their own, where the user runs
//   swaybg with a placement for each output: sway under another name, and
//   phoc (Phosh's compositor) where it can run headless here.
// Then the next login: the compositor starts anew and velmuro-restore shows
// the last picture again, each output as it was.
//
// Compositors refuse to run as root: when the tests run as root, the
// compositor and everything run in its session use the user "nobody".

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "tests/support/compositor.h"
#include "tests/support/process.h"
#include "tests/support/sandbox.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_bitmap.h"

namespace fs = std::filesystem;
using testsupport::ReadWhole;
using testsupport::Rgb;
using testsupport::Sandbox;
using testsupport::WaitFor;

namespace {

const auto* const sandbox =
    Sandbox::Add({.name = "velmuro-outputs", .passable = true, .bus = Sandbox::Bus::kUnreachable});

// The picture that is there at login: one grey. The new one: its left half
// red, its right half blue, 64 by 48 pixels, so that centred, tiled and
// stretched are told apart. The colour around the centred one: green.
constexpr Rgb kGrey{0x80, 0x80, 0x80};
constexpr Rgb kRed{0xE0, 0x10, 0x10};
constexpr Rgb kBlue{0x10, 0x20, 0xE0};
constexpr Rgb kGreen{0x00, 0xA0, 0x00};
constexpr int kWidth = 64, kHeight = 48;

// A point of an output, from its top left, its middle or its bottom right.
enum class From { kTopLeft, kMiddle, kBottomRight };
struct Sample {
  const char* where;
  From from;
  int dx, dy;
  Rgb colour;
};

// Centred on green: the picture's halves either side of the middle, green
// in the corners.
std::vector<Sample> CentredOnGreen() {
  return {{"left of the middle", From::kMiddle, -16, 0, kRed},
          {"right of the middle", From::kMiddle, 16, 0, kBlue},
          {"top left corner", From::kTopLeft, 8, 8, kGreen},
          {"bottom right corner", From::kBottomRight, -8, -8, kGreen}};
}

// Tiled from the top left: red, blue, red along the first row of pictures,
// red again in the second.
std::vector<Sample> Tiled() {
  return {{"first picture, left half", From::kTopLeft, 8, 8, kRed},
          {"first picture, right half", From::kTopLeft, kWidth / 2 + 8, 8, kBlue},
          {"second picture, left half", From::kTopLeft, kWidth + 8, 8, kRed},
          {"second row, left half", From::kTopLeft, 8, kHeight + 8, kRed}};
}

// The old picture centred on green, as at login.
std::vector<Sample> OldCentredOnGreen() {
  return {{"top left corner", From::kTopLeft, 8, 8, kGreen}, {"middle", From::kMiddle, 0, 0, kGrey}};
}

Rgb ColourAt(const testsupport::Screenshot& shot, const Sample& sample) {
  switch (sample.from) {
    case From::kTopLeft: return shot.At(sample.dx, sample.dy);
    case From::kMiddle: return shot.At(shot.width / 2 + sample.dx, shot.height / 2 + sample.dy);
    case From::kBottomRight: return shot.At(shot.width + sample.dx, shot.height + sample.dy);
  }
  return {};
}

class TwoOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A short folder: sway's command socket is made in it, and a socket's
    // path holds at most 107 bytes.
    static int session = 0;
    session_ = std::make_unique<testsupport::HeadlessCompositor>(Sandbox::root + "/s" + std::to_string(++session));
    dir_ = session_->Dir();
    for (const std::string folder : {"/old", "/new"}) {
      fs::create_directory(dir_ + folder);
      chmod((dir_ + folder).c_str(), 0755);
    }
    old_ = dir_ + "/old/grey.bmp";
    testsupport::WriteBitmap(old_, kWidth, kHeight, 0x80, 0x80, 0x80);
    new_ = dir_ + "/new/halves.bmp";
    testsupport::WriteBitmap(new_, kWidth, kHeight, [](int x, int) { return x < kWidth / 2 ? kRed : kBlue; });
    for (const std::string& picture : {old_, new_}) chmod(picture.c_str(), 0644);
  }
  void TearDown() override { session_->Stop(); }

  // Starts the compositor; fatal where it does not come up.
  void StartCompositor(const std::vector<std::string>& command, const std::vector<std::string>& env = {}) {
    session_->Start({.command = command, .outputs = 2, .env = env});
    ASSERT_TRUE(session_->Running()) << command[0] << " did not start:\n" << ReadWhole(session_->Log());
  }

  // The session's desktop name; no SWAYSOCK, no Hyprland signature.
  std::vector<std::string> SessionEnv() const { return {"XDG_CURRENT_DESKTOP=" + desktop_}; }

  // Velmuro2 with the new picture's folder in its settings file.
  void RunVelmuro2() {
    const std::string ini = dir_ + "/home/.config/Velmuro2.ini";
    std::ofstream(ini) << "[Bitmap folder]\nFolder=" << dir_ << "/new\n";
    ASSERT_TRUE(session_->user().Own(ini));
    const testsupport::Ran run =
        session_->RunInSession({Sandbox::ProgramCopy(VELMURO2_PROGRAM)}, SessionEnv());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }

  void RunRestore() {
    const testsupport::Ran run = session_->RunInSession({Sandbox::ProgramCopy(RESTORE_PROGRAM)}, SessionEnv());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }

  // Waits until `output` shows every sample; says what it showed otherwise.
  void ExpectShows(const std::string& output, const std::vector<Sample>& samples, const std::string& when) {
    std::string seen;
    const bool shown = WaitFor([&] {
      const testsupport::Screenshot shot = session_->Grab(output);
      if (!shot.ok()) {
        seen = " no screenshot: " + shot.error;
        return false;
      }
      std::ostringstream text;
      bool all = true;
      for (const Sample& sample : samples) {
        const Rgb colour = ColourAt(shot, sample);
        const bool near = testsupport::Near(colour, sample.colour, 8);
        text << " [" << sample.where << ": " << colour;
        if (!near) text << ", not " << sample.colour;
        text << "]";
        all = all && near;
      }
      seen = text.str();
      return all;
    }, std::chrono::seconds(10));
    EXPECT_TRUE(shown) << when << ", " << output << " shows" << seen;
  }

  void ExpectEachOutputKeepsItsPlacement(const std::string& when) {
    ExpectShows("HEADLESS-1", CentredOnGreen(), when);
    ExpectShows("HEADLESS-2", Tiled(), when);
  }

  std::unique_ptr<testsupport::HeadlessCompositor> session_;
  std::string dir_, old_, new_, desktop_;
};

// ------------------------------------------------------------------- sway

class Sway : public TwoOutputs {
 protected:
  // sway's configuration centres the picture on green on the first output
  // and tiles it on the second; sway itself gets no SWAYSOCK, so its socket
  // has sway's own name in the runtime folder.
  void StartSway() {
    const std::string config = dir_ + "/sway-config";
    std::ofstream(config) << "xwayland disable\n"
                          << "output HEADLESS-1 bg " << old_ << " center #00a000\n"
                          << "output HEADLESS-2 bg " << old_ << " tile\n";
    chmod(config.c_str(), 0644);
    desktop_ = "sway";
    StartCompositor({"sway", "-c", config});
  }
};

TEST_F(Sway, EachOutputKeepsItsPlacementAndColourWithoutSwaysock) {
  StartSway();
  if (HasFatalFailure()) return;
  ExpectShows("HEADLESS-1", OldCentredOnGreen(), "at login");

  RunVelmuro2();
  ExpectEachOutputKeepsItsPlacement("after Velmuro2");

  // The next login: sway's configuration shows the old picture, and the
  // restore shows the new one again, each output as before.
  session_->Stop();
  StartSway();
  if (HasFatalFailure()) return;
  ExpectShows("HEADLESS-2", {{"top left", From::kTopLeft, 8, 8, kGrey}}, "at the next login");
  RunRestore();
  ExpectEachOutputKeepsItsPlacement("after velmuro-restore");
}

// ------------------------------------- compositors without their own

struct Compositor {
  const char* name;
  const char* desktop;  // XDG_CURRENT_DESKTOP in its session
  std::vector<std::string> (*command)(const std::string& dir);
};
void PrintTo(const Compositor& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> SwayCommand(const std::string& dir) {
  const std::string config = dir + "/sway-config";
  std::ofstream(config) << "xwayland disable\n";
  chmod(config.c_str(), 0644);
  return {"sway", "-c", config};
}

std::vector<std::string> PhocCommand(const std::string& dir) {
  const std::string config = dir + "/phoc.ini";
  std::ofstream(config) << "[core]\nxwayland = false\n";
  chmod(config.c_str(), 0644);
  return {"phoc", "-C", config};
}

class WithoutOwnWallpaper : public TwoOutputs, public ::testing::WithParamInterface<Compositor> {
 protected:
  void StartItsCompositor() {
    desktop_ = GetParam().desktop;
    session_->Start({.command = GetParam().command(dir_), .outputs = 2});
    if (!session_->Running() && GetParam().command == PhocCommand) {
      GTEST_SKIP() << "phoc did not come up headless with two outputs here:\n" << ReadWhole(session_->Log());
    }
    ASSERT_TRUE(session_->Running()) << GetParam().name << " did not start:\n" << ReadWhole(session_->Log());
  }

  // The user's own swaybg: centred on green on the first output, tiled on
  // the second, the picture given in each output's options.
  void StartUsersSwaybg() {
    const std::vector<std::string> env = {"PATH=" + testsupport::HeadlessCompositor::Path(),
                                          "XDG_RUNTIME_DIR=" + session_->Runtime(),
                                          "WAYLAND_DISPLAY=" + session_->Display(), "HOME=" + dir_ + "/home"};
    users_ = testsupport::Start(session_->user().Command({"swaybg", "--output=HEADLESS-1", "-i", old_, "-m",
                                                          "center", "-c", "#00a000", "-o", "HEADLESS-2",
                                                          "--image", old_, "--mode", "tile"}),
                                {.env = env, .cwd = dir_, .log = dir_ + "/swaybg.log"});
    ASSERT_GT(users_, 0);
    ExpectShows("HEADLESS-1", OldCentredOnGreen(), "with the user's swaybg");
  }

  pid_t users_ = -1;
};

TEST_P(WithoutOwnWallpaper, EachOutputKeepsItsPlacementAndColour) {
  StartItsCompositor();
  if (IsSkipped() || HasFatalFailure()) return;
  StartUsersSwaybg();
  if (HasFatalFailure()) return;

  RunVelmuro2();
  ExpectEachOutputKeepsItsPlacement("after Velmuro2");
  testsupport::Stop(users_);

  // The next login: no swaybg of the user's, and the restore shows the
  // picture as it was on each output.
  session_->Stop();
  StartItsCompositor();
  if (IsSkipped() || HasFatalFailure()) return;
  RunRestore();
  ExpectEachOutputKeepsItsPlacement("after velmuro-restore");
}

INSTANTIATE_TEST_SUITE_P(Wayland, WithoutOwnWallpaper,
                         ::testing::Values(Compositor{"sway_named_river", "river", SwayCommand},
                                           Compositor{"phoc", "", PhocCommand}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
