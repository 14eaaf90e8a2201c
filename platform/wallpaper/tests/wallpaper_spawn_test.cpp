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
using testsupport::Sandbox;
using testsupport::Start;
using testsupport::Stop;
using testsupport::WaitFor;

namespace {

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

 private:
  Manager m_;
};

ManagerRig lxqtRig(kLxqt), lxdeRig(kLxde);

INSTANTIATE_TEST_SUITE_P(Programs, BackendContract,
                         ::testing::Values<testsupport::BackendRig*>(&lxqtRig, &lxdeRig),
                         testsupport::RigName);

}  // namespace
