// The root-window setter of bare X11 and the restore at login, against real
// X servers (Xvfb, with RandR monitors; Xorg with two real outputs) and the
// real programs. Pixels are read back through xwd, which knows nothing of
// our code.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/remember.h"
#include "platform/wallpaper/restore.h"
#include "platform/wallpaper/x11_display.h"
#include "platform/wallpaper/x11_module.h"
#include "platform/wallpaper/tests/backend_contract.h"
#include "tests/support/process.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_bitmap.h"
#include "tests/support/wallpaper_backends.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;
using platform::wallpaper::Environment;
using platform::wallpaper::Outcome;
using testsupport::BackendContract;
using testsupport::BackendNamed;
using testsupport::Near;
using testsupport::ReadWhole;
using testsupport::Rgb;
using testsupport::Sandbox;
using testsupport::Screenshot;
using platform::wallpaper::kX11DeadlineSeconds;

namespace {

// A private home for the whole run; no session bus, so that nothing started
// here can reach or start a real one.
const auto* const sandbox = Sandbox::Add({.name = "velmuro-x11", .bus = Sandbox::Bus::kUnreachable});

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kBlack{0, 0, 0}, kSky{0x20, 0x80, 0xE0};

void WriteColour(const std::string& path, Rgb colour) {
  testsupport::WriteBitmap(path, 8, 5, static_cast<std::uint8_t>(colour.r), static_cast<std::uint8_t>(colour.g),
                           static_cast<std::uint8_t>(colour.b));
}

// Runs a program with the sandbox's environment plus `extra`, its standard
// error passed on (it says why a run failed); its exit status.
int Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra = {},
           const std::string& workingFolder = {}) {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes(extra.begin(), extra.end());
  const testsupport::Ran ran = testsupport::Run(argv, {.env = testsupport::EnvWith(changes), .cwd = workingFolder});
  std::cerr << ran.err;
  return ran.status;
}

// One X server; this process stays connected to it, to read and set the
// root window's properties as another client would.
class XServer : public testsupport::XServer {
 public:
  explicit XServer(const std::string& screen, const std::vector<std::string>& options = {})
      : testsupport::XServer(Xvfb{screen, options}) {
    Connect();
  }
  explicit XServer(const Dummy& outputs) : testsupport::XServer(outputs) { Connect(); }
  ~XServer() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }

  bool Up() const { return testsupport::XServer::Up() && screen_ != nullptr; }
  xcb_connection_t* Connection() const { return connection_; }

  xcb_atom_t Atom(const char* name) const {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
  }

  // The pixmap a root property names, or 0.
  xcb_pixmap_t Named(const char* atom) const {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, screen_->root, Atom(atom), XCB_ATOM_PIXMAP, 0, 1),
        nullptr);
    xcb_pixmap_t pixmap = 0;
    if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
      pixmap = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return pixmap;
  }

  bool Exists(xcb_pixmap_t pixmap) const {
    auto* reply = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, pixmap), nullptr);
    const bool found = reply != nullptr;
    std::free(reply);
    return found;
  }

  // Another setter's state: a plain colour and no root-pixmap atoms.
  void PlainRoot() const {
    ASSERT_EQ(Launch({"xsetroot", "-display", Display(), "-solid", "black"}), 0);
    for (const char* atom : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
      xcb_delete_property(connection_, screen_->root, Atom(atom));
    }
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

 private:
  void Connect() {
    if (!testsupport::XServer::Up()) return;
    connection_ = xcb_connect(Display().c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  }

  xcb_connection_t* connection_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
};

TEST(X11Display, AnUnreachableDisplayIsNamedAndLeavesTheNextBackendATry) {
  std::string display = ":6999";
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X6999"));
  const auto result = BackendNamed("x11").apply(Sandbox::root + "/any.bmp", {{"DISPLAY", display}});
  EXPECT_EQ(result.outcome, Outcome::kUnavailable);
  EXPECT_NE(result.reason.find("\":6999\""), std::string::npos) << result.reason;
}

// The layout of a display, as pcmanfm and xfdesktop see it: the monitors in
// GTK's order, named after their first output, and the workspaces the
// window manager announces.
TEST(X11Layout, MonitorsAreNamedAfterTheirOutputsInTheServersOrder) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<XServer>()> start;
    std::vector<std::vector<std::string>> commands;  // xrandr and xprop, with -display added
    std::vector<std::string> monitors;
    int workspaces;
  };
  const bool dummy = testsupport::XServer::DummyMissing().empty();
  std::vector<Case> cases = {
      {"Xvfb", [] { return std::make_unique<XServer>("640x480x24"); }, {}, {"screen"}, 0},
      {"Xvfb split into monitors, one without an output",
       [] { return std::make_unique<XServer>("640x480x24"); },
       {{"xrandr", "--setmonitor", "L", "320/85x480/127+0+0", "screen"},
        {"xrandr", "--setmonitor", "R", "320/85x480/127+320+0", "none"},
        {"xprop", "-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set", "_NET_NUMBER_OF_DESKTOPS", "3"}},
       {"screen", ""},
       3},
  };
  if (dummy) {
    cases.push_back({"two outputs of Xorg's dummy driver",
                     [] { return std::make_unique<XServer>(testsupport::XServer::Dummy{}); },
                     {{"xprop", "-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set", "_NET_NUMBER_OF_DESKTOPS",
                       "2"}},
                     {"DUMMY0", "DUMMY1"},
                     2});
  } else {
    std::fprintf(stderr, "note: %s; two real outputs not tested\n", testsupport::XServer::DummyMissing().c_str());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<XServer> server = c.start();
    ASSERT_TRUE(server->Up()) << server->Error();
    for (std::vector<std::string> command : c.commands) {
      command.insert(command.begin() + 1, {"-display", server->Display()});
      ASSERT_EQ(Launch(command), 0) << command[0];
    }
    platform::wallpaper::DisplayLayout layout;
    const auto result =
        platform::wallpaper::DescribeDisplay({{"DISPLAY", server->Display()}}, "the desktop", layout);
    ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;
    EXPECT_EQ(layout.monitors, c.monitors);
    EXPECT_EQ(layout.workspaces, c.workspaces);
  }
}

// A display that does not answer (a server that stopped, whose socket still
// takes connections) ends the reading of its layout and the root setter
// within the deadline, naming it; so does a display that is not there.
TEST(X11Layout, ADisplayThatDoesNotAnswerIsNamedWithinTheDeadline) {
  XServer stopped("320x200x24");
  ASSERT_TRUE(stopped.Up()) << stopped.Error();
  stopped.Freeze();
  const std::string picture = Sandbox::root + "/any.bmp";
  WriteColour(picture, kRed);
  for (const std::string& display : {stopped.Display(), std::string(":6999")}) {
    SCOPED_TRACE(display);
    const auto started = std::chrono::steady_clock::now();
    platform::wallpaper::DisplayLayout layout;
    const auto described = platform::wallpaper::DescribeDisplay({{"DISPLAY", display}}, "pcmanfm", layout);
    EXPECT_EQ(described.outcome, Outcome::kUnavailable);
    EXPECT_NE(described.reason.find("DISPLAY=" + display), std::string::npos) << described.reason;
    EXPECT_NE(described.reason.find("pcmanfm"), std::string::npos) << described.reason;
    const auto set = BackendNamed("x11").apply(picture, {{"DISPLAY", display}});
    EXPECT_EQ(set.outcome, Outcome::kUnavailable);
    EXPECT_NE(set.reason.find("\"" + display + "\""), std::string::npos) << set.reason;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3 * kX11DeadlineSeconds));
  }
  stopped.Thaw();
  // Answering again, it is read as before.
  platform::wallpaper::DisplayLayout layout;
  EXPECT_EQ(platform::wallpaper::DescribeDisplay({{"DISPLAY", stopped.Display()}}, "pcmanfm", layout).outcome,
            Outcome::kApplied);
}

// One server for the suite, with two monitors of different shapes side by
// side where RandR lets us define them.
class X11Root : public ::testing::Test {
 protected:
  struct Monitor {
    int x, y, width, height;
  };

  static void SetUpTestSuite() {
    server_ = new XServer("1280x800x24");
    if (!server_->Up()) return;
    const std::string& d = server_->Display();
    // The first takes over the screen's own output, which hides the
    // whole-screen monitor RandR lists by itself.
    const bool split =
        Launch({"xrandr", "-display", d, "--setmonitor", "L", "800/212x800/212+0+0", "screen"}) == 0 &&
        Launch({"xrandr", "-display", d, "--setmonitor", "R", "480/127x800/212+800+0", "none"}) == 0 &&
        testsupport::Run({"xrandr", "-display", d, "--listactivemonitors"}).out.find("Monitors: 2") !=
            std::string::npos;
    if (split) {
      monitors_ = {{0, 0, 800, 800}, {800, 0, 480, 800}};
    } else {
      std::fprintf(stderr, "note: RandR monitors could not be defined; testing one whole-screen monitor\n");
      monitors_ = {{0, 0, 1280, 800}};
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server_ != nullptr && server_->Up()) << server_->Error();
    home_ = Sandbox::TestFolder();
    config_ = home_ + "/config";
    fs::create_directories(config_);
    // The backends called in this process remember in the configuration
    // folder of this process, as Velmuro2 does in its own.
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override { setenv("XDG_CONFIG_HOME", Sandbox::Config().c_str(), 1); }

  // What a login under a bare window manager passes on.
  Environment Session() const {
    return {{"DISPLAY", server_->Display()}, {"HOME", home_}, {"XDG_CONFIG_HOME", config_}};
  }
  std::map<std::string, std::string> SessionVariables() const {
    const Environment env = Session();
    return {env.begin(), env.end()};
  }

  // Velmuro2 as a login would run it, with the folder in its settings file.
  int RunVelmuro2(const std::string& folder, const std::string& program = VELMURO2_PROGRAM) const {
    std::ofstream(config_ + "/Velmuro2.ini") << "[Bitmap folder]\nFolder=" << folder << "\n";
    return Launch({program}, SessionVariables());
  }

  std::string Folder(const std::string& name) const {
    const std::string folder = home_ + "/" + name;
    fs::create_directories(folder);
    return folder;
  }

  static void ExpectWhole(const Screenshot& shot, Rgb colour, const std::string& label) {
    for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{
             {0, 0}, {640, 400}, {1279, 799}, {799, 10}, {801, 790}, {5, 795}}) {
      EXPECT_TRUE(Near(shot.At(x, y), colour, 2)) << label << " at " << x << "," << y << ": " << shot.At(x, y);
    }
  }

  static inline XServer* server_ = nullptr;
  static inline std::vector<Monitor> monitors_;
  std::string home_, config_;
};

TEST_F(X11Root, EachMonitorIsCoveredWithThePictureCutEvenlyOnTheLongSide) {
  // Four stripes across the long side: covering shows the middle ones, cut
  // by the monitor's shape; stretching or fitting would show all four.
  const Rgb stripes[] = {kRed, kGreen, kBlue, kWhite};
  struct Case {
    const char* name;
    int width, height;
    bool across;  // the stripes run across the width
  };
  for (const Case& c : {Case{"wide", 200, 100, true}, Case{"tall", 100, 200, false}}) {
    const std::string path = home_ + "/" + c.name + ".bmp";
    testsupport::WriteBitmap(path, c.width, c.height, [&](int x, int y) {
      return stripes[c.across ? x * 4 / c.width : y * 4 / c.height];
    });
    ASSERT_EQ(BackendNamed("x11").apply(path, Session()).outcome, Outcome::kApplied) << c.name;
    const Screenshot shot = server_->Grab();
    ASSERT_EQ(shot.rgb.size(), 1280u * 800u * 3u) << "no screenshot";
    for (const Monitor& m : monitors_) {
      const double scale = std::max(double(m.width) / c.width, double(m.height) / c.height);
      for (int py = 3; py < m.height; py += 37) {
        for (int px = 3; px < m.width; px += 29) {
          // Where this point falls in the picture, by cutting evenly.
          const double sx = c.width / 2.0 + (px + 0.5 - m.width / 2.0) / scale;
          const double sy = c.height / 2.0 + (py + 0.5 - m.height / 2.0) / scale;
          const double along = c.across ? sx * 4 / c.width : sy * 4 / c.height;
          const double fromEdge = std::abs(along - std::round(along)) * (c.across ? c.width : c.height) / 4 * scale;
          if (fromEdge < 6) continue;  // blended across a stripe edge
          const Rgb expected = stripes[static_cast<int>(along)];
          const Rgb seen = shot.At(m.x + px, m.y + py);
          ASSERT_TRUE(Near(seen, expected, 3))
              << c.name << " picture, monitor at " << m.x << ": point " << px << "," << py << " is " << seen
              << ", expected " << expected;
        }
      }
    }
  }
}

TEST_F(X11Root, ThePixmapOutlivesTheProgramAndTheNextOneFreesIt) {
  server_->PlainRoot();
  const std::string red = Folder("red"), blue = Folder("blue");
  WriteColour(red + "/r.bmp", kRed);
  WriteColour(blue + "/b.bmp", kBlue);

  ASSERT_EQ(RunVelmuro2(red), 0);
  const xcb_pixmap_t first = server_->Named("_XROOTPMAP_ID");
  ASSERT_NE(first, 0u);
  EXPECT_EQ(server_->Named("ESETROOT_PMAP_ID"), first);
  EXPECT_TRUE(server_->Exists(first)) << "the pixmap went with the program";
  ExpectWhole(server_->Grab(), kRed, "first run");

  ASSERT_EQ(RunVelmuro2(blue), 0);
  const xcb_pixmap_t second = server_->Named("_XROOTPMAP_ID");
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(server_->Named("ESETROOT_PMAP_ID"), second);
  EXPECT_TRUE(server_->Exists(second));
  EXPECT_FALSE(server_->Exists(first)) << "the previous picture was left in the server";
  ExpectWhole(server_->Grab(), kBlue, "second run");

  // Remembered for the next login, with an entry that starts the restorer.
  std::ifstream stored(config_ + "/velmuro/last-wallpaper", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), blue + "/b.bmp\n");
  GKeyFile* entry = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(entry, (config_ + "/autostart/velmuro-restore.desktop").c_str(),
                                        G_KEY_FILE_NONE, nullptr));
  auto value = [&](const char* key) {
    char* text = g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    std::string result = text != nullptr ? text : "<missing>";
    g_free(text);
    return result;
  };
  EXPECT_EQ(value("Type"), "Application");
  EXPECT_EQ(value("Exec"), "\"" + fs::canonical(RESTORE_PROGRAM).string() + "\"");
  EXPECT_EQ(value("NoDisplay"), "true");
  EXPECT_EQ(value("X-GNOME-Autostart-enabled"), "true");
  EXPECT_NE(value("Name"), "<missing>");
  g_key_file_free(entry);
}

TEST_F(X11Root, AnotherClientsPixmapIsFreedOnlyWhenBothAtomsNameIt) {
  // A pixmap that a live client owns, named by one atom only: freeing it
  // would mean killing that client.
  xcb_connection_t* other = xcb_connect(server_->Display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
  const xcb_pixmap_t theirs = xcb_generate_id(other);
  xcb_create_pixmap(other, screen->root_depth, theirs, screen->root, 16, 16);
  server_->PlainRoot();
  xcb_change_property(other, XCB_PROP_MODE_REPLACE, screen->root, server_->Atom("_XROOTPMAP_ID"),
                      XCB_ATOM_PIXMAP, 32, 1, &theirs);
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

  const std::string path = home_ + "/sky.bmp";
  WriteColour(path, kSky);
  ASSERT_EQ(BackendNamed("x11").apply(path, Session()).outcome, Outcome::kApplied);
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
  EXPECT_FALSE(xcb_connection_has_error(other)) << "the other client was killed";
  EXPECT_TRUE(server_->Exists(theirs));
  EXPECT_EQ(server_->Named("_XROOTPMAP_ID"), server_->Named("ESETROOT_PMAP_ID"));
  ExpectWhole(server_->Grab(), kSky, "over a foreign pixmap");
  xcb_disconnect(other);
}

TEST_F(X11Root, RefusedEntriesLeaveTheRootAsItWas) {
  const std::string before = home_ + "/green.bmp";
  WriteColour(before, kGreen);
  ASSERT_EQ(BackendNamed("x11").apply(before, Session()).outcome, Outcome::kApplied);
  const xcb_pixmap_t pixmap = server_->Named("_XROOTPMAP_ID");

  const std::string subfolder = Folder("subfolder");
  fs::create_directory(subfolder + "/x.bmp");
  const std::string text = Folder("text");
  std::ofstream(text + "/x.bmp") << "not a picture";
  for (const std::string& folder : {subfolder, text}) {
    EXPECT_EQ(RunVelmuro2(folder), 0) << folder;
    EXPECT_EQ(server_->Named("_XROOTPMAP_ID"), pixmap) << folder;
    EXPECT_TRUE(server_->Exists(pixmap)) << folder;
    ExpectWhole(server_->Grab(), kGreen, folder);
  }
  std::ifstream stored(config_ + "/velmuro/last-wallpaper", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), before + "\n");
}

TEST_F(X11Root, TheRestorerPutsTheLastPictureBack) {
  const std::map<std::string, std::string> session = SessionVariables();
  // Nothing remembered yet: nothing to do, and no new pick.
  server_->PlainRoot();
  EXPECT_EQ(Launch({RESTORE_PROGRAM}, session), 0);
  EXPECT_EQ(server_->Named("_XROOTPMAP_ID"), 0u);
  ExpectWhole(server_->Grab(), kBlack, "nothing remembered");

  const std::string folder = Folder("pictures");
  WriteColour(folder + "/sky.bmp", kSky);
  ASSERT_EQ(RunVelmuro2(folder), 0);
  ExpectWhole(server_->Grab(), kSky, "applied");
  server_->PlainRoot();  // as after logging out and in
  ExpectWhole(server_->Grab(), kBlack, "reset");
  // More pictures in the folder must not matter: the restorer picks nothing.
  WriteColour(folder + "/red.bmp", kRed);
  EXPECT_EQ(Launch({RESTORE_PROGRAM}, session), 0);
  ExpectWhole(server_->Grab(), kSky, "restored");
  EXPECT_NE(server_->Named("_XROOTPMAP_ID"), 0u);

  // A remembered picture that is gone: the restorer says so and leaves the root.
  server_->PlainRoot();
  fs::remove(folder + "/sky.bmp");
  EXPECT_EQ(Launch({RESTORE_PROGRAM}, session), 1);
  ExpectWhole(server_->Grab(), kBlack, "remembered picture gone");
}

// Folder=pictures, run from the folder holding it: the desktop gets the
// picture, and the restorer, which a login starts in another folder, finds
// it again.
TEST_F(X11Root, ARelativeFolderIsRememberedWholeAndRestoredFromAnywhere) {
  const std::string folder = Folder("pictures");
  WriteColour(folder + "/sky.bmp", kSky);
  std::ofstream(config_ + "/Velmuro2.ini") << "[Bitmap folder]\nFolder=pictures\n";
  server_->PlainRoot();
  ASSERT_EQ(Launch({VELMURO2_PROGRAM}, SessionVariables(), home_), 0);
  ExpectWhole(server_->Grab(), kSky, "applied");
  std::ifstream stored(config_ + "/velmuro/last-wallpaper", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), folder + "/sky.bmp\n");

  server_->PlainRoot();
  EXPECT_EQ(Launch({RESTORE_PROGRAM}, SessionVariables(), "/"), 0);
  ExpectWhole(server_->Grab(), kSky, "restored from /");
}

// The installed layout, in a folder whose name an Exec line must quote, and
// the entry launched the way a desktop launches it (GLib's reading of the
// Desktop Entry rules).
TEST_F(X11Root, TheAutostartEntryOfAnInstalledCopyStartsTheRestorer) {
  // CMake cannot install below a name with a line feed; the installed tree
  // can be moved there whole.
  const std::string installed = home_ + "/installed";
  ASSERT_EQ(Launch({"cmake", "--install", BINARY_DIR, "--prefix", installed}, {{"DESTDIR", ""}}), 0)
      << "installing failed";
  // No "%": the entry doubles it as the rules say, but GLib looks for the
  // program before it undoes the doubling, so it would find none.
  const std::string prefix = home_ + "/odd \"prefix\" $HOME `id` \\ 'x' ; |\tx\nend";
  fs::rename(installed, prefix);
  const std::string folder = Folder("pictures");
  WriteColour(folder + "/sky.bmp", kSky);
  ASSERT_EQ(RunVelmuro2(folder, prefix + "/bin/Velmuro2"), 0);
  ExpectWhole(server_->Grab(), kSky, "applied");
  server_->PlainRoot();

  const std::string entryPath = config_ + "/autostart/velmuro-restore.desktop";
  GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(entryPath.c_str());
  ASSERT_NE(entry, nullptr) << ReadWhole(entryPath);
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& [name, value] : SessionVariables()) g_app_launch_context_setenv(context, name.c_str(), value.c_str());
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(entry), nullptr, context, &error))
      << (error != nullptr ? error->message : "");
  g_object_unref(context);
  g_object_unref(entry);

  // The launch does not wait; the picture comes back when the restorer ran.
  Rgb seen{};
  for (int i = 0; i < 100 && !Near(seen = server_->Grab().At(640, 400), kSky, 2); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(Near(seen, kSky, 2)) << seen << "\n" << ReadWhole(entryPath);
  fs::remove_all(prefix);
}

// The setter and its libraries are a module that only a run which needs it
// loads: a run on any other desktop must not pay for them. The dynamic
// loader's own account of what Velmuro2 loaded (LD_DEBUG=files) shows it; the
// bare-X11 row shows that the account sees the module where it is loaded.
TEST_F(X11Root, OnlyABareX11RunLoadsTheSetterAndItsLibraries) {
  const std::string folder = Folder("pictures");
  WriteColour(folder + "/sky.bmp", kSky);
  const char* const setterOnly[] = {"velmuro-x11.so", "libgdk_pixbuf", "libpng", "libjpeg",
                                    "libxcb.so", "libxcb-randr", "libxcb-shm"};
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool loads;
    int status;  // 1 where the desktop is not there to take the change
    bool privateBus = false;
  };
  // XFCE keeps the setter as its fallback, so the real xfconfd takes the
  // change there, on a private bus. sway and KDE need not run: the setter
  // never applies to them, whatever they answer.
  // XFCE's first picture goes to the monitors the display has, which are
  // read through the module; once pictures are set, it is not loaded.
  const std::string channel = config_ + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml";
  const Case cases[] = {
      {"GNOME (keyfile)", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "keyfile"}}, false, 0},
      {"XFCE's first picture (xfconfd)", {{"XDG_CURRENT_DESKTOP", "XFCE"}}, true, 0, true},
      {"XFCE with pictures set (xfconfd)", {{"XDG_CURRENT_DESKTOP", "XFCE"}}, false, 0, true},
      {"KDE", {{"XDG_CURRENT_DESKTOP", "KDE"}}, false, 1},
      {"sway with Xwayland",
       {{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", "wayland-9"}, {"SWAYSOCK", home_ + "/no-sway"}},
       false, 1},
      {"bare X11", {}, true, 0},
  };
  for (const Case& c : cases) {
    const std::string logs = home_ + "/ld-" + std::to_string(&c - cases);
    fs::create_directories(logs);
    std::map<std::string, std::string> env = SessionVariables();
    env.insert(c.env.begin(), c.env.end());
    env["LD_DEBUG"] = "files";
    env["LD_DEBUG_OUTPUT"] = logs + "/run";
    std::ofstream(config_ + "/Velmuro2.ini") << "[Bitmap folder]\nFolder=" << folder << "\n";
    std::vector<std::string> argv = {VELMURO2_PROGRAM};
    if (c.privateBus) argv.insert(argv.begin(), {"dbus-run-session", "--"});
    fs::remove(channel);
    if (c.loads == false && c.privateBus) {
      fs::create_directories(fs::path(channel).parent_path());
      std::ofstream(channel) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<channel name=\"xfce4-desktop\" version=\"1.0\">\n"
                                " <property name=\"backdrop\" type=\"empty\"><property name=\"screen0\" type=\"empty\">\n"
                                "  <property name=\"monitorscreen\" type=\"empty\">"
                                "<property name=\"workspace0\" type=\"empty\">\n"
                                "   <property name=\"last-image\" type=\"string\" value=\"/old.png\"/>\n"
                                "  </property></property></property></property>\n"
                                "</channel>\n";
    }
    EXPECT_EQ(Launch(argv, env), c.status) << c.name;
    // One account per process; the bus and the services it started keep
    // their own, which name no program of ours.
    std::string loaded;
    for (const auto& entry : fs::directory_iterator(logs)) {
      std::ifstream in(entry.path());
      const std::string text(std::istreambuf_iterator<char>(in), {});
      if (text.find("needed by " VELMURO2_PROGRAM) != std::string::npos) loaded += text;
    }
    ASSERT_NE(loaded.find("libgio-2.0"), std::string::npos) << c.name << ": no account of the loading";
    for (const char* library : setterOnly) {
      EXPECT_EQ(loaded.find(library) != std::string::npos, c.loads) << c.name << ": " << library;
    }
  }
  // The GNOME run did set the wallpaper, without the setter.
  GKeyFile* keyfile = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keyfile, (config_ + "/glib-2.0/settings/keyfile").c_str(),
                                        G_KEY_FILE_NONE, nullptr));
  char* uri = g_key_file_get_string(keyfile, "org/gnome/desktop/background", "picture-uri", nullptr);
  EXPECT_STREQ(uri, ("'file://" + folder + "/sky.bmp'").c_str());
  g_free(uri);
  g_key_file_free(keyfile);
}

// Two real outputs, as on a desk with a second monitor: Xorg's dummy driver
// gives them, each a RandR monitor of its own (Xvfb's monitors are regions
// of its one output). Each shows the whole picture, its left half red and
// its right half blue, not half of a picture spread over both.
TEST(X11Outputs, EachRealOutputShowsTheWholePicture) {
  const std::string missing = testsupport::XServer::DummyMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  XServer server(testsupport::XServer::Dummy{.outputs = 2, .width = 1024, .height = 768});
  ASSERT_TRUE(server.Up()) << server.Error();
  const std::string picture = Sandbox::root + "/halves.bmp";
  testsupport::WriteBitmap(picture, 64, 48, [](int x, int) { return x < 32 ? kRed : kBlue; });
  const auto result = BackendNamed("x11").apply(
      picture, {{"DISPLAY", server.Display()}, {"XDG_CONFIG_HOME", Sandbox::root + "/outputs"}});
  ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;
  const Screenshot shot = server.Grab();
  ASSERT_EQ(shot.width, 2 * 1024) << shot.error;
  for (const int left : {0, 1024}) {
    for (const auto& [x, colour] : {std::pair{left + 256, kRed}, std::pair{left + 768, kBlue}}) {
      EXPECT_TRUE(Near(shot.At(x, 384), colour, 2)) << "at " << x << ",384: " << shot.At(x, 384);
    }
  }
}

// Every direct-colour depth Xvfb offers, from 5-bit to 10-bit channels; a
// screen whose pixels are palette indices is refused and left alone.
TEST(X11Depths, EveryTrueColorDepthShowsThePicturesColours) {
  const std::string picture = Sandbox::root + "/quadrants.bmp";
  const Rgb quadrants[] = {kRed, kSky, {0x7f, 0x7f, 0x7f}, {0xff, 0xc0, 0x10}};
  testsupport::WriteBitmap(picture, 64, 40, [&](int x, int y) { return quadrants[(y >= 20) * 2 + (x >= 32)]; });
  struct Case {
    int depth;
    Outcome expected;
    int tolerance;
  };
  for (const Case& c : {Case{15, Outcome::kApplied, 9}, Case{16, Outcome::kApplied, 9},
                        Case{24, Outcome::kApplied, 1}, Case{30, Outcome::kApplied, 1},
                        Case{8, Outcome::kFailed, 0}}) {
    XServer server("320x200x" + std::to_string(c.depth));
    ASSERT_TRUE(server.Up()) << "depth " << c.depth;
    const Screenshot before = server.Grab();
    const auto result = BackendNamed("x11").apply(
        picture, {{"DISPLAY", server.Display()}, {"XDG_CONFIG_HOME", Sandbox::root + "/depths"}});
    ASSERT_EQ(result.outcome, c.expected) << "depth " << c.depth << ": " << result.reason;
    const Screenshot after = server.Grab();
    ASSERT_EQ(after.rgb.size(), 320u * 200u * 3u) << "depth " << c.depth;
    if (c.expected != Outcome::kApplied) {
      EXPECT_EQ(after.rgb, before.rgb) << "depth " << c.depth;
      EXPECT_EQ(server.Named("_XROOTPMAP_ID"), 0u) << "depth " << c.depth;
      continue;
    }
    for (int q = 0; q < 4; ++q) {
      const int x = q % 2 ? 240 : 80, y = q / 2 ? 150 : 50;
      EXPECT_TRUE(Near(after.At(x, y), quadrants[q], c.tolerance))
          << "depth " << c.depth << " quadrant " << q << ": " << after.At(x, y) << ", expected " << quadrants[q];
    }
  }
}

// A picture of the screen's own size goes from the file into the image that
// is sent, row by row; it must arrive exactly, stored either way up, through
// shared memory where the server offers it and over the connection where it
// does not (in several requests at this size).
TEST(X11Transfer, APictureOfTheScreensSizeArrivesExactlyEitherWay) {
  const int width = 800, height = 600;
  auto paint = [](int x, int y) { return Rgb{x * 7 % 256, y * 13 % 256, (x + 3 * y) % 256}; };
  const std::string bottomUp = Sandbox::root + "/exact-bottom-up.bmp";
  const std::string topDown = Sandbox::root + "/exact-top-down.bmp";
  testsupport::WriteBitmap(bottomUp, width, height, paint);
  testsupport::WriteBitmap(topDown, width, height, paint, true);
  struct Server {
    const char* name;
    std::vector<std::string> options;
    bool shared;
  };
  for (const Server& s : {Server{"shared memory", {}, true}, Server{"socket", {"-extension", "MIT-SHM"}, false}}) {
    XServer server("800x600x24", s.options);
    ASSERT_TRUE(server.Up()) << s.name;
    EXPECT_EQ(testsupport::Run({"xdpyinfo", "-display", server.Display()}).out.find("MIT-SHM") != std::string::npos,
              s.shared)
        << s.name;
    for (const std::string& picture : {bottomUp, topDown}) {
      const auto result = BackendNamed("x11").apply(
          picture, {{"DISPLAY", server.Display()}, {"XDG_CONFIG_HOME", Sandbox::root + "/transfer"}});
      ASSERT_EQ(result.outcome, Outcome::kApplied) << s.name << ": " << result.reason;
      const Screenshot shot = server.Grab();
      ASSERT_EQ(shot.rgb.size(), std::size_t{width} * height * 3) << s.name;
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          if (shot.At(x, y) != paint(x, y) && wrong++ < 3) {
            ADD_FAILURE() << s.name << ", " << picture << ": " << x << "," << y << " is " << shot.At(x, y)
                          << ", expected " << paint(x, y);
          }
        }
      }
      EXPECT_EQ(wrong, 0) << s.name << ", " << picture;
    }
  }
}

class Remembering : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = Sandbox::TestFolder();
    env_.reset(new testsupport::ScopedEnv{{"XDG_CONFIG_HOME", home_ + "/config"}, {"HOME", home_}});
  }
  void TearDown() override { env_.reset(); }
  std::string home_;
  std::unique_ptr<testsupport::ScopedEnv> env_;
};

TEST_F(Remembering, ThePathReadsBackExactlyAndTheLatestWins) {
  EXPECT_EQ(platform::RememberedWallpaper(), std::nullopt);
  for (const std::string path : {"/pictures/plain.bmp", "/p/with spaces and\ttabs.bmp",
                                 "/p/ends in a line feed\n", "/p/caf\xc3\xa9 \xe9.bmp", "relative.bmp"}) {
    platform::wallpaper::RememberForNextLogin(path);
    EXPECT_EQ(platform::RememberedWallpaper(), path);
  }
  // XDG_CONFIG_HOME unset or relative: ~/.config.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  platform::wallpaper::RememberForNextLogin("/from/home.bmp");
  std::ifstream stored(home_ + "/.config/velmuro/last-wallpaper");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "/from/home.bmp\n");
  EXPECT_FALSE(fs::exists(home_ + "/relative"));
}

TEST_F(Remembering, AnEntryTheUserChangedIsLeftAlone) {
  const std::string entry = home_ + "/config/autostart/velmuro-restore.desktop";
  fs::create_directories(home_ + "/config/autostart");
  const std::string turnedOff = "[Desktop Entry]\nType=Application\nExec=velmuro-restore\nHidden=true\n";
  std::ofstream(entry) << turnedOff;
  platform::wallpaper::RememberForNextLogin("/p/a.bmp");
  std::ifstream in(entry);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), turnedOff);
  EXPECT_EQ(platform::RememberedWallpaper(), "/p/a.bmp");
}

TEST_F(Remembering, AnUnwritableConfigurationIsReportedNotFatal) {
  // A regular file where the configuration folder should be: even root
  // cannot create folders below it.
  std::ofstream(home_ + "/config") << "in the way";
  ::testing::internal::CaptureStderr();
  platform::wallpaper::RememberForNextLogin("/p/a.bmp");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("will not come back at the next login"), std::string::npos) << said;
  EXPECT_EQ(platform::RememberedWallpaper(), std::nullopt);
}

// ---------------------------------------------------------------------------
// The backend contract on a server of its own. The store is the root window
// and the path remembered for the next login: the path reads back only where
// the root shows that picture's colour.

class X11Rig : public testsupport::BackendRig {
 public:
  const char* Backend() const override { return "x11"; }
  void Start() override {
    server_ = std::make_unique<XServer>("320x200x24");
    ASSERT_TRUE(server_->Up()) << "Xvfb did not start";
    config_ = PictureFolder() + "/config-" + std::to_string(++starts_);
    fs::create_directories(config_);
    // The backend remembers in the configuration folder of this process.
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void Stop() override {
    server_.reset();
    setenv("XDG_CONFIG_HOME", Sandbox::Config().c_str(), 1);
  }
  Environment Session() const override {
    return {{"DISPLAY", server_->Display()}, {"HOME", Sandbox::root}, {"XDG_CONFIG_HOME", config_}};
  }
  Environment MakeAbsent() override { return {{"DISPLAY", ":6999"}}; }
  std::string Stored(const std::string&) const override {
    const std::optional<std::string> remembered = platform::RememberedWallpaper();
    if (!remembered) return "<nothing remembered>";
    const Rgb shown = server_->Grab().At(160, 100);
    const std::uint32_t colour = testsupport::ColourOf(*remembered);
    const Rgb expected{int(colour >> 16), int((colour >> 8) & 0xFF), int(colour & 0xFF)};
    if (!Near(shown, expected, 1)) {
      std::ostringstream text;
      text << "<the root shows " << shown << ", not " << expected << " of " << *remembered << ">";
      return text.str();
    }
    return *remembered;
  }
  std::string PictureFolder() const override { return Sandbox::root; }
  // At the next login the restorer, started in another folder, shows it again.
  void AfterRelativePath(const std::string& absolute) override {
    server_->PlainRoot();
    const Environment env = Session();
    EXPECT_EQ(Launch({RESTORE_PROGRAM}, {env.begin(), env.end()}, "/"), 0);
    EXPECT_EQ(Stored(absolute), absolute);
  }

 private:
  std::unique_ptr<XServer> server_;
  std::string config_;
  int starts_ = 0;
};

X11Rig x11Rig;

INSTANTIATE_TEST_SUITE_P(RootWindow, BackendContract, ::testing::Values<testsupport::BackendRig*>(&x11Rig),
                         testsupport::RigName);

}  // namespace
