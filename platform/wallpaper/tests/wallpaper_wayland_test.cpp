// Wayland compositors without a wallpaper of their own, on real compositors
// running headless: wayfire where it can run (it draws only through GLES,
// which needs a DRM render node), phoc in a session without a desktop name,
// and sway under a borrowed name (Hyprland, without SWAYSOCK), which Velmuro
// must treat as any unknown compositor.
// The programs Velmuro2 and velmuro-restore run in the compositor's session,
// as its user; grim's screenshots show what is on the screen.
//
// Compositors refuse to run as root: when the tests run as root, the
// compositor and everything run in its session use the user "nobody".
//
// Hyprland and hyprpaper are not in Debian: hyprpaper's side of its socket
// is a stand-in here that records the requests and answers as hyprpaper
// does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/processes.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/restore.h"
#include "platform/wallpaper/swaybg.h"
#include "platform/wallpaper/tests/backend_contract.h"
#include "platform/wallpaper/wallpaper.h"
#include "tests/support/compositor.h"
#include "tests/support/process.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_bitmap.h"
#include "tests/support/wallpaper_backends.h"

namespace fs = std::filesystem;
using platform::wallpaper::Environment;
using platform::wallpaper::Outcome;
using platform::wallpaper::Result;
using testsupport::BackendContract;
using testsupport::BackendNamed;
using testsupport::ReadWhole;
using testsupport::Rgb;
using testsupport::Sandbox;
using testsupport::Start;
using testsupport::Stop;
using testsupport::WaitFor;

namespace {

// The session's user (nobody, under root) passes through to its folders.
const auto* const sandbox =
    Sandbox::Add({.name = "velmuro-wayland", .passable = true, .bus = Sandbox::Bus::kUnreachable});

std::string EnvPath() { return testsupport::HeadlessCompositor::Path(); }

// The swaybg processes of `uid` on the display at `socket`, as seen from
// outside: the test's own reading of /proc, not the backend's.
std::vector<long> SwaybgOn(uid_t uid, const std::string& runtimeDir, const std::string& display) {
  std::vector<long> found;
  for (const long pid : platform::posix::ProcessesNamed("swaybg", uid)) {
    const auto status = platform::posix::ReadProcessStatus(pid);
    if (!status || status->state == 'Z') continue;
    const std::vector<std::string> environment = platform::posix::ProcessEnvironment(pid);
    auto has = [&](const std::string& entry) {
      return std::find(environment.begin(), environment.end(), entry) != environment.end();
    };
    if (has("WAYLAND_DISPLAY=" + display) && has("XDG_RUNTIME_DIR=" + runtimeDir)) found.push_back(pid);
  }
  return found;
}

// ------------------------------------------------------- real compositors

struct Compositor {
  const char* name;
  const char* desktop;                  // XDG_CURRENT_DESKTOP in its session
  std::vector<std::string> (*command)(const std::string& dir, const std::string& start);
};
void PrintTo(const Compositor& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> SwayCommand(const std::string& dir, const std::string& start) {
  // The user's configuration starts sway's own swaybg, as most do.
  const std::string config = dir + "/sway-config";
  std::ofstream(config) << "xwayland disable\noutput * bg " << start << " fit\n";
  chmod(config.c_str(), 0644);
  return {"sway", "-c", config};
}

std::vector<std::string> WayfireCommand(const std::string& dir, const std::string&) {
  const std::string config = dir + "/wayfire.ini";
  std::ofstream(config) << "[core]\nplugins =\nxwayland = false\n";
  chmod(config.c_str(), 0644);
  return {"wayfire", "-c", config};
}

std::vector<std::string> PhocCommand(const std::string& dir, const std::string&) {
  const std::string config = dir + "/phoc.ini";
  std::ofstream(config) << "[core]\nxwayland = false\n";
  chmod(config.c_str(), 0644);
  return {"phoc", "-C", config};
}

const Compositor kSwayBorrowingHyprland = {"sway_named_Hyprland", "Hyprland", SwayCommand};
const Compositor kWayfire = {"wayfire", "wayfire", WayfireCommand};
// Phosh's compositor, in a session that gives no desktop name at all.
const Compositor kPhocUnnamed = {"phoc_unnamed", "", PhocCommand};

// A compositor's session of its own: its folders, the compositor running
// headless as the session's user, and pictures of known colours.
class CompositorSession {
 protected:
  void StartSession(const Compositor& compositor) {
    kind_ = compositor;
    session_ = std::make_unique<testsupport::HeadlessCompositor>(Sandbox::root + "/" + compositor.name);
    dir_ = session_->Dir();
    fs::create_directory(dir_ + "/pictures");
    ASSERT_TRUE(session_->user().Own(dir_ + "/pictures"));
    chmod((dir_ + "/pictures").c_str(), 0755);
    red_ = Picture("red", {0xE0, 0x10, 0x10});
    blue_ = Picture("blue", {0x10, 0x20, 0xE0});
    start_ = Picture("green", {0x10, 0xC0, 0x30});
    StartCompositor();
  }
  void StopSession() {
    if (!session_ || !session_->Running()) return;
    session_->Stop();
    // Clients of a compositor that ended end by themselves.
    EXPECT_TRUE(WaitFor([&] { return Running().empty(); }, std::chrono::seconds(5)));
  }

  void StartCompositor() {
    session_->Start({.command = kind_.command(dir_, start_)});
    const std::string said = ReadWhole(session_->Log());
    if (!session_->Running() && said.find("Failed to get DRM file descriptor") != std::string::npos) {
      GTEST_SKIP() << kind_.name << " renders only through GLES, which needs a DRM render node "
                   << "(/dev/dri), and this machine has none";
    }
    ASSERT_TRUE(session_->Running()) << kind_.name << " (needed for these tests) did not start:\n" << said;
    display_ = session_->Display();
  }

  std::string Picture(const std::string& name, Rgb colour) {
    const std::string folder = dir_ + "/pictures/" + name;
    fs::create_directory(folder);
    chmod(folder.c_str(), 0755);
    const std::string path = folder + "/" + name + ".bmp";
    testsupport::WriteBitmap(path, 64, 48, static_cast<std::uint8_t>(colour.r), static_cast<std::uint8_t>(colour.g),
                             static_cast<std::uint8_t>(colour.b));
    chmod(path.c_str(), 0644);
    colours_[path] = colour;
    return path;
  }

  // Runs `argv` in the compositor's session, as its user, to its end.
  testsupport::Ran RunInSession(const std::vector<std::string>& argv) const {
    std::vector<std::string> session = {std::string("XDG_CURRENT_DESKTOP=") + kind_.desktop};
    // As Hyprland gives its sessions; no hyprpaper runs, so swaybg is used.
    if (kind_.desktop == std::string("Hyprland")) session.push_back("HYPRLAND_INSTANCE_SIGNATURE=velmuro_test_1");
    return session_->RunInSession(argv, session);
  }

  // Velmuro2 with `folder` in its settings file.
  void RunVelmuro2(const std::string& picture) {
    const std::string ini = dir_ + "/home/.config/Velmuro2.ini";
    std::ofstream(ini) << "[Bitmap folder]\nFolder=" << fs::path(picture).parent_path().string() << "\n";
    ASSERT_TRUE(session_->user().Own(ini));
    const testsupport::Ran run = RunInSession({testsupport::Sandbox::ProgramCopy(VELMURO2_PROGRAM)});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }

  // The colour in the middle of the screen, from grim; rgb(-1...) when grim
  // could not take it.
  Rgb Screenshot() const {
    const testsupport::Screenshot shot = session_->Grab();
    return shot.ok() ? shot.At(shot.width / 2, shot.height / 2) : Rgb{};
  }

  void ExpectShows(const std::string& picture) {
    Rgb shown;
    EXPECT_TRUE(WaitFor([&] { return testsupport::Near(shown = Screenshot(), colours_[picture], 8); }))
        << "the screen shows " << shown << ", not " << colours_[picture] << " of " << picture;
  }

  // The one record of the backend in the session's runtime folder.
  std::string Record() const {
    for (const auto& entry : fs::directory_iterator(dir_ + "/run/velmuro")) {
      if (entry.path().filename().string().starts_with("swaybg-")) return ReadWhole(entry.path());
    }
    return {};
  }

  std::vector<long> Running() const { return SwaybgOn(session_->user().uid, dir_ + "/run", display_); }

  Compositor kind_{};
  std::unique_ptr<testsupport::HeadlessCompositor> session_;
  std::string dir_, display_, red_, blue_, start_;
  std::map<std::string, Rgb> colours_;
};

class RealCompositor : public ::testing::TestWithParam<Compositor>, protected CompositorSession {
 protected:
  void SetUp() override { StartSession(GetParam()); }
  void TearDown() override { StopSession(); }
};

TEST_P(RealCompositor, EachRunShowsItsPictureAndLeavesExactlyOneBackgroundProgram) {
  const std::vector<long> users = Running();

  RunVelmuro2(red_);
  ExpectShows(red_);
  const std::vector<long> first = Running();
  ASSERT_EQ(first.size(), 1u) << "swaybg processes on the display after the first run";
  // The user's own swaybg on this display (sway's, from its configuration)
  // made way for Velmuro's.
  for (const long pid : users) EXPECT_NE(pid, first[0]);
  const std::vector<std::string> args = platform::posix::ProcessArguments(first[0]);
  if (!users.empty()) {
    EXPECT_EQ(args, (std::vector<std::string>{"swaybg", "-o", "*", "-i", red_, "-m", "fit"}))
        << "the placement of the user's swaybg is kept";
  }
  EXPECT_EQ(Record().substr(0, Record().find(' ')), std::to_string(first[0]));

  RunVelmuro2(blue_);
  ExpectShows(blue_);
  const std::vector<long> second = Running();
  ASSERT_EQ(second.size(), 1u) << "swaybg processes on the display after the second run";
  EXPECT_NE(second[0], first[0]) << "the first swaybg is gone";
  EXPECT_EQ(Record().substr(0, Record().find(' ')), std::to_string(second[0]));
}

// The restore at the next login: the compositor starts anew, without any
// background program, and velmuro-restore puts the last picture back.
TEST_P(RealCompositor, RestoreAfterTheCompositorRestartsShowsTheLastPicture) {
  RunVelmuro2(blue_);
  ExpectShows(blue_);
  session_->Stop();
  ASSERT_TRUE(WaitFor([&] { return Running().empty(); }));
  StartCompositor();
  if (GetParam().command == SwayCommand) ExpectShows(start_);  // the user's configuration, at login

  const testsupport::Ran run = RunInSession({testsupport::Sandbox::ProgramCopy(RESTORE_PROGRAM)});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ExpectShows(blue_);
  EXPECT_EQ(Running().size(), 1u);
}

// A pid in the record that now names another process, even one called
// swaybg, is not ended: only the recorded start time makes it Velmuro's.
TEST_P(RealCompositor, ARecordOfAReusedPidEndsNoStranger) {
  RunVelmuro2(red_);
  ExpectShows(red_);
  // A stranger named swaybg of the same user, on no display.
  const std::string fake = dir_ + "/swaybg";
  fs::create_symlink("/bin/sleep", fake);
  const pid_t stranger = Start(session_->user().Command({fake, "60"}), {.env = {"PATH=" + EnvPath()}, .cwd = dir_});
  ASSERT_GT(stranger, 0);
  ASSERT_TRUE(WaitFor([&] { return ReadWhole("/proc/" + std::to_string(stranger) + "/comm") == "swaybg\n"; }));
  const auto status = platform::posix::ReadProcessStatus(stranger);
  ASSERT_TRUE(status);
  for (const auto& entry : fs::directory_iterator(dir_ + "/run/velmuro")) {
    std::ofstream(entry.path()) << stranger << " " << status->startTime + 1 << "\n";
  }

  RunVelmuro2(blue_);
  ExpectShows(blue_);
  EXPECT_EQ(Running().size(), 1u);
  int wait = 0;
  EXPECT_EQ(waitpid(stranger, &wait, WNOHANG), 0) << "the stranger was ended";
  Stop(stranger);
}

INSTANTIATE_TEST_SUITE_P(Wayland, RealCompositor, ::testing::Values(kSwayBorrowingHyprland, kWayfire, kPhocUnnamed),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------- the backend, driven directly

// File names that each break a naive way of passing them on: blanks,
// quotes, shell expansions, a leading dash, option-like words, line breaks,
// bytes that are not UTF-8.
const char* const kHostileNames[] = {
    "two  blanks\tand a tab .bmp",
    "it's \"quoted\".bmp",
    "$HOME $(touch pwned) `touch pwned`.bmp",
    "-o",
    "--mode=tile",
    "line\nbreak.bmp",
    "glob * ? [ab] {c,d} ~ # & | < > ( ).bmp",
    "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.bmp",
    "latin1-\xe9.bmp",
};

class SwayDirect : public RealCompositor {};

TEST_P(SwayDirect, HostileNamesReachSwaybgExactly) {
  const Environment env = {{"WAYLAND_DISPLAY", display_}, {"XDG_RUNTIME_DIR", dir_ + "/run"},
                           {"XDG_CURRENT_DESKTOP", "Hyprland"}};
  const uid_t self = getuid();
  for (const char* name : kHostileNames) {
    const std::string path = dir_ + "/pictures/" + name;
    testsupport::WriteBitmap(path);
    const Result result = BackendNamed("wayland").apply(path, env);
    ASSERT_EQ(result.outcome, Outcome::kApplied) << name << ": " << result.reason;
    std::vector<long> running;
    ASSERT_TRUE(WaitFor([&] { return (running = SwaybgOn(self, dir_ + "/run", display_)).size() == 1; })) << name;
    const std::vector<std::string> args = platform::posix::ProcessArguments(running[0]);
    ASSERT_EQ(args.size(), 7u) << name;
    EXPECT_EQ(args[4], path) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ + "/pictures/pwned"));
  EXPECT_FALSE(fs::exists(dir_ + "/pwned"));
}

// The user's own swaybg on the display, started with any of the forms swaybg
// takes: the new one shows the picture on the same outputs, each with its
// placement and colour (and fills those it did not name), and the record for
// the next login keeps them.
TEST_P(SwayDirect, TheUsersPlacementsAndColoursCarryOver) {
  const Environment env = {{"WAYLAND_DISPLAY", display_}, {"XDG_RUNTIME_DIR", dir_ + "/run"},
                           {"XDG_CURRENT_DESKTOP", "river"}};
  const std::string old = dir_ + "/pictures/old.bmp";
  testsupport::WriteBitmap(old);
  fs::create_directory(dir_ + "/cwd");
  testsupport::WriteBitmap(dir_ + "/cwd/-o");
  struct Case {
    const char* name;
    std::vector<std::string> users;  // the user's swaybg's options
    std::vector<std::string> after;  // the new one's, "NEW" for the new picture
  };
  const Case cases[] = {
      {"a colour alone", {"-c", "#00a000"}, {"-o", "*", "-i", "NEW", "-m", "fill", "-c", "#00a000"}},
      {"per output, long forms",
       {"--output=HEADLESS-1", "--image=" + old, "--mode=center", "--color=#00a000", "--output", "HEADLESS-2",
        "--image", old, "--mode", "tile"},
       {"-o", "HEADLESS-1", "-i", "NEW", "-m", "center", "-c", "#00a000", "-o", "HEADLESS-2", "-i", "NEW", "-m",
        "tile", "-o", "*", "-i", "NEW", "-m", "fill"}},
      {"short forms attached, a picture named -o", {"-oHEADLESS-2", "-i", "-o", "-mfit"},
       {"-o", "HEADLESS-2", "-i", "NEW", "-m", "fit", "-o", "*", "-i", "NEW", "-m", "fill"}},
      {"every other output, and one given a placement alone, which shows what the others show",
       {"-i", "/none.bmp", "-m", "tile", "-o", "HEADLESS-2", "-m", "center"},
       {"-o", "*", "-i", "NEW", "-m", "tile"}},
  };
  int row = 0;
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"swaybg"};
    argv.insert(argv.end(), c.users.begin(), c.users.end());
    const pid_t users = Start(argv, {.env = {"PATH=" + EnvPath(), "WAYLAND_DISPLAY=" + display_,
                                             "XDG_RUNTIME_DIR=" + dir_ + "/run"},
                                     .cwd = dir_ + "/cwd"});
    ASSERT_GT(users, 0) << c.name;
    ASSERT_TRUE(WaitFor([&] { return SwaybgOn(getuid(), dir_ + "/run", display_).size() == 1; })) << c.name;
    const std::string path = dir_ + "/pictures/carried-" + std::to_string(row++) + ".bmp";
    testsupport::WriteBitmap(path);
    const Result result = BackendNamed("wayland").apply(path, env);
    ASSERT_EQ(result.outcome, Outcome::kApplied) << c.name << ": " << result.reason;
    std::vector<long> running;
    ASSERT_TRUE(WaitFor([&] {
      running = SwaybgOn(getuid(), dir_ + "/run", display_);
      return running.size() == 1 && running[0] != users;
    })) << c.name;
    std::vector<std::string> expected = {"swaybg"};
    for (const std::string& word : c.after) expected.push_back(word == "NEW" ? path : word);
    EXPECT_EQ(platform::posix::ProcessArguments(running[0]), expected) << c.name;
    const auto record = platform::wallpaper::ReadLoginRecord();
    ASSERT_TRUE(record.has_value()) << c.name;
    EXPECT_EQ(record->path, path) << c.name;
    EXPECT_EQ(platform::wallpaper::SwaybgCommand(record->placements, path), expected) << c.name;
    Stop(users);
    Stop(static_cast<pid_t>(running[0]));
    ASSERT_TRUE(WaitFor([&] { return SwaybgOn(getuid(), dir_ + "/run", display_).empty(); })) << c.name;
  }
}

// The swaybg started stays when Velmuro ends: not its child, in a session of
// its own, holding none of its descriptors, its standard streams on
// /dev/null.
TEST_P(SwayDirect, SwaybgRunsDetachedFromVelmuro) {
  const std::string path = dir_ + "/pictures/detached.bmp";
  testsupport::WriteBitmap(path);
  const std::string marker = dir_ + "/marker";
  std::ofstream(marker) << "x";
  const int inherited = open(marker.c_str(), O_RDONLY);  // no close-on-exec, on purpose
  ASSERT_GE(inherited, 0);
  const Result result = BackendNamed("wayland").apply(
      path, {{"WAYLAND_DISPLAY", display_}, {"XDG_RUNTIME_DIR", dir_ + "/run"}, {"XDG_CURRENT_DESKTOP", "niri"}});
  close(inherited);
  ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;
  const std::vector<long> running = SwaybgOn(getuid(), dir_ + "/run", display_);
  ASSERT_EQ(running.size(), 1u);
  const std::string dir = "/proc/" + std::to_string(running[0]);
  const std::string stat = ReadWhole(dir + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  EXPECT_NE(parent, getpid());
  EXPECT_NE(session, getsid(0));
  for (const auto& entry : fs::directory_iterator(dir + "/fd")) {
    const std::string target = fs::read_symlink(entry.path()).string();
    const int fd = std::stoi(entry.path().filename().string());
    if (fd <= 2) {
      EXPECT_EQ(target, "/dev/null") << "descriptor " << fd;
    } else {
      EXPECT_NE(target, marker) << "descriptor " << fd << " came from Velmuro";
    }
  }
}

TEST_P(SwayDirect, WithoutSwaybgSaysWhichPackageIsMissing) {
  const std::string path = dir_ + "/pictures/a.bmp";
  testsupport::WriteBitmap(path);
  fs::create_directory(Sandbox::root + "/empty");
  const Environment env = {{"WAYLAND_DISPLAY", display_}, {"XDG_RUNTIME_DIR", dir_ + "/run"},
                           {"XDG_CURRENT_DESKTOP", "river"}, {"PATH", Sandbox::root + "/empty"}};
  const Result result = BackendNamed("wayland").apply(path, env);
  EXPECT_EQ(result.outcome, Outcome::kUnavailable);
  EXPECT_NE(result.reason.find("package swaybg"), std::string::npos) << result.reason;
}

INSTANTIATE_TEST_SUITE_P(Wayland, SwayDirect, ::testing::Values(kSwayBorrowingHyprland),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaylandBackend, UnavailableWhereNoCompositorAnswers) {
  const std::string path = Sandbox::root + "/a.bmp";
  testsupport::WriteBitmap(path);
  struct Case {
    const char* name;
    Environment env;
    const char* reason;
  };
  const Case cases[] = {
      {"no socket", {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", Sandbox::root + "/runtime"}},
       "no Wayland compositor answers"},
      {"a regular file", {{"WAYLAND_DISPLAY", path}, {"XDG_RUNTIME_DIR", Sandbox::root + "/runtime"}},
       "no Wayland compositor answers"},
      {"no runtime folder", {{"WAYLAND_DISPLAY", "wayland-0"}}, "XDG_RUNTIME_DIR"},
      {"a relative runtime folder", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "run"}},
       "XDG_RUNTIME_DIR"},
  };
  for (const Case& c : cases) {
    const Result result = BackendNamed("wayland").apply(path, c.env);
    EXPECT_EQ(result.outcome, Outcome::kUnavailable) << c.name;
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.name << ": " << result.reason;
  }
}

// weston offers no layer-shell surfaces, which swaybg draws on: swaybg ends
// at once, and that is reported, not taken for a change.
TEST(WaylandBackend, FailsWhereTheCompositorOffersNoLayerShell) {
  const std::string runtime = Sandbox::root + "/weston";
  fs::create_directory(runtime);
  chmod(runtime.c_str(), 0700);
  const pid_t weston = Start({"weston", "--backend=headless-backend.so", "--socket=wayland-5", "--idle-time=0"},
                             {.env = {"PATH=" + EnvPath(), "XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime},
                              .cwd = runtime,
                              .log = runtime + "/weston.log"});
  ASSERT_GT(weston, 0) << "weston is needed for this test";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime + "/wayland-5.lock") && fs::exists(runtime + "/wayland-5"); }))
      << ReadWhole(runtime + "/weston.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string path = Sandbox::root + "/weston.bmp";
  testsupport::WriteBitmap(path);
  const Result result = BackendNamed("wayland").apply(
      path, {{"WAYLAND_DISPLAY", "wayland-5"}, {"XDG_RUNTIME_DIR", runtime}, {"XDG_CURRENT_DESKTOP", "weston"}});
  Stop(weston);
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_NE(result.reason.find("layer-shell"), std::string::npos) << result.reason;
  EXPECT_FALSE(fs::exists(runtime + "/velmuro")) << "a swaybg that never drew was recorded";
}

// ------------------------------------------------------------- hyprpaper

// A stand-in for hyprpaper's side of its socket (hyprpaper is not in
// Debian): one request per connection, read in one piece, answered, closed,
// as hyprpaper does. It records every request and answers "ok", or what the
// test gives for "listactive".
class FakeHyprpaper {
 public:
  FakeHyprpaper(const std::string& socket, std::string listactive) : listactive_(std::move(listactive)) {
    fd_ = socket_fd(socket);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeHyprpaper() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static int socket_fd(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(fd, 10);
    return fd;
  }
  void Serve() {
    while (!stop_) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[1024];
      const ssize_t got = read(client, buffer, sizeof buffer - 1);
      const std::string request(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string answer = request == "listactive" ? listactive_ : "ok";
      [[maybe_unused]] const ssize_t sent = write(client, answer.data(), answer.size());
      close(client);
    }
  }
  int fd_ = -1;
  std::string listactive_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

class Hyprpaper : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = Sandbox::root + "/hypr-runtime";
    fs::create_directories(runtime_ + "/hypr/abc_123");
    env_ = {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", runtime_}, {"XDG_CURRENT_DESKTOP", "Hyprland"},
            {"HYPRLAND_INSTANCE_SIGNATURE", "abc_123"}};
  }
  void TearDown() override { fs::remove_all(runtime_); }
  std::string Socket() const { return runtime_ + "/hypr/abc_123/.hyprpaper.sock"; }
  std::string runtime_;
  Environment env_;
};

TEST_F(Hyprpaper, PreloadsSetsEveryMonitorAndUnloadsTheRest) {
  FakeHyprpaper daemon(Socket(), "DP-1 = /old/one.png\nHDMI-A-1 = /old/two.png\n = /old/one.png\n");
  const std::string path = Sandbox::root + "/with blank, comma.bmp";
  testsupport::WriteBitmap(path);
  const Result result = BackendNamed("hyprpaper").apply(path, env_);
  ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;
  EXPECT_EQ(daemon.Requests(), (std::vector<std::string>{"preload " + path, "wallpaper ," + path, "listactive",
                                                         "wallpaper DP-1," + path, "wallpaper HDMI-A-1," + path,
                                                         "unload unused"}));
}

// On Hyprland with hyprpaper, a change goes to hyprpaper, not to swaybg.
TEST_F(Hyprpaper, IsAskedBeforeSwaybgOnHyprland) {
  FakeHyprpaper daemon(Socket(), "");
  const std::string path = Sandbox::root + "/hyprland.bmp";
  testsupport::WriteBitmap(path);
  const testsupport::ScopedEnv session{{"WAYLAND_DISPLAY", "wayland-1"},
                                       {"XDG_RUNTIME_DIR", runtime_},
                                       {"XDG_CURRENT_DESKTOP", "Hyprland"},
                                       {"HYPRLAND_INSTANCE_SIGNATURE", "abc_123"}};
  ASSERT_EQ(platform::SetDesktopWallpaper(path), platform::WallpaperResult::kApplied);
  const std::vector<std::string> requests = daemon.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), "preload " + path);
  EXPECT_EQ(platform::RememberedWallpaper(), path);
}

TEST_F(Hyprpaper, RefusesNamesItCannotTakeUnchanged) {
  FakeHyprpaper daemon(Socket(), "");
  for (const char* name : {"line\nbreak.bmp", "hash#tag.bmp", "ends in a blank.bmp "}) {
    const Result result = BackendNamed("hyprpaper").apply(Sandbox::root + "/" + name, env_);
    EXPECT_EQ(result.outcome, Outcome::kFailed) << name;
  }
  EXPECT_TRUE(daemon.Requests().empty());
}

// Without hyprpaper, the next backend (swaybg) is tried, whatever the name.
TEST_F(Hyprpaper, UnavailableWhereItDoesNotAnswer) {
  const Result result = BackendNamed("hyprpaper").apply(Sandbox::root + "/a.bmp", env_);
  EXPECT_EQ(result.outcome, Outcome::kUnavailable);
  EXPECT_NE(result.reason.find(Socket()), std::string::npos) << result.reason;
  EXPECT_EQ(BackendNamed("hyprpaper").apply(Sandbox::root + "/hash#tag.bmp", env_).outcome, Outcome::kUnavailable);
  {
    // A socket file that no one listens on any more.
    FakeHyprpaper gone(Socket(), "");
  }
  EXPECT_EQ(BackendNamed("hyprpaper").apply(Sandbox::root + "/a.bmp", env_).outcome, Outcome::kUnavailable);
  env_["HYPRLAND_INSTANCE_SIGNATURE"] = "../../etc";
  EXPECT_EQ(BackendNamed("hyprpaper").apply(Sandbox::root + "/a.bmp", env_).outcome, Outcome::kUnavailable);
}

// ---------------------------------------------------------------------------
// The backend contract: swaybg on the real sway, under a borrowed name, and
// hyprpaper's stand-in.

const Compositor kSwayForTheContract = {"sway_contract", "Hyprland", SwayCommand};

class SwaybgRig : public testsupport::BackendRig, private CompositorSession {
 public:
  const char* Backend() const override { return "wayland"; }
  void Start() override { StartSession(kSwayForTheContract); }
  void Stop() override { StopSession(); }
  // Without Hyprland's signature: no hyprpaper is asked first.
  Environment Session() const override {
    return {{"WAYLAND_DISPLAY", display_}, {"XDG_RUNTIME_DIR", dir_ + "/run"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}};
  }
  Environment MakeAbsent() override {
    const std::string runtime = Sandbox::root + "/runtime";
    return {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", runtime}, {"XDG_CURRENT_DESKTOP", "Hyprland"}};
  }
  // The picture of the one swaybg of this process's user on the display.
  std::string Stored(const std::string& expected) const override {
    std::string shown;
    WaitFor([&] {
      const std::vector<long> running = SwaybgOn(getuid(), dir_ + "/run", display_);
      if (running.size() != 1) return false;
      const std::vector<std::string> args = platform::posix::ProcessArguments(running[0]);
      shown = args.size() == 7 ? args[4] : std::string();
      return shown == expected;
    });
    return shown;
  }
  std::string PictureFolder() const override {
    const std::string folder = Sandbox::root + "/contract-pictures";
    fs::create_directories(folder);
    chmod(folder.c_str(), 0755);
    return folder;
  }
};

class HyprpaperRig : public testsupport::BackendRig {
 public:
  const char* Backend() const override { return "hyprpaper"; }
  void Start() override {
    fs::create_directories(Runtime() + "/hypr/contract_1");
    daemon_ = std::make_unique<FakeHyprpaper>(Runtime() + "/hypr/contract_1/.hyprpaper.sock", "");
  }
  void Stop() override {
    daemon_.reset();
    fs::remove_all(Runtime());
  }
  Environment Session() const override {
    return {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", Runtime()}, {"XDG_CURRENT_DESKTOP", "Hyprland"},
            {"HYPRLAND_INSTANCE_SIGNATURE", "contract_1"}};
  }
  // Hyprland's session, with no hyprpaper answering in it.
  Environment MakeAbsent() override {
    fs::create_directories(Runtime() + "/hypr/contract_1");
    return Session();
  }
  // The picture of the last "wallpaper" request for every monitor.
  std::string Stored(const std::string&) const override {
    std::string shown;
    if (daemon_) {
      for (const std::string& request : daemon_->Requests()) {
        if (request.starts_with("wallpaper ,")) shown = request.substr(11);
      }
    }
    return shown;
  }
  std::optional<std::string> Refuses(std::string_view row) const override {
    if (row == "line break" || row == "carriage return") {
      return "hyprpaper trims line ends, and a request ends at a line break";
    }
    if (row == "quoting and shell") return "newer hyprpaper reads '#' in a request as the start of a comment";
    return std::nullopt;
  }
  std::string PictureFolder() const override {
    const std::string folder = Sandbox::root + "/contract-pictures";
    fs::create_directories(folder);
    return folder;
  }

 private:
  static std::string Runtime() { return Sandbox::root + "/contract-runtime"; }
  std::unique_ptr<FakeHyprpaper> daemon_;
};

SwaybgRig swaybgRig;
HyprpaperRig hyprpaperRig;

INSTANTIATE_TEST_SUITE_P(Wayland, BackendContract,
                         ::testing::Values<testsupport::BackendRig*>(&hyprpaperRig, &swaybgRig),
                         testsupport::RigName);

}  // namespace
