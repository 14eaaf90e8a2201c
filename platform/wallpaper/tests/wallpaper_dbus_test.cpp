// The desktops that take the wallpaper over the session bus: XFCE, against
// the real xfconfd, and KDE Plasma, against a stand-in for plasmashell
// (which cannot run here) that answers as Plasma 5 or 6 do and records every
// call. Each test process runs its own private bus (dbus-daemon) in a
// temporary HOME, so nothing reaches the user's own desktop or settings.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/tests/backend_contract.h"
#include "tests/support/process.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_bitmap.h"
#include "tests/support/wallpaper_backends.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;
using platform::wallpaper::Backend;
using platform::wallpaper::Environment;
using platform::wallpaper::Outcome;
using testsupport::BackendContract;
using testsupport::BackendNamed;
using testsupport::PrivateBus;
using testsupport::Sandbox;

namespace {

// A temporary HOME with its configuration and runtime folders, set before
// the bus starts, so that the services it starts use them too.
const auto* const sandbox = Sandbox::Add({.name = "velmuro-dbus", .bus = Sandbox::Bus::kPrivate});

Environment OnTheBus(const std::string& address) { return {{"DBUS_SESSION_BUS_ADDRESS", address}}; }
Environment OnTheTestBus() { return OnTheBus(Sandbox::BusAddress()); }

std::string PathOfUrl(const std::string& url) {
  char* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
  std::string result = path != nullptr ? path : "<not a file URL: " + url + ">";
  g_free(path);
  return result;
}

// Names a file name can have that a script or a command line would read as
// something else.
const std::string kHostileName =
    "it's \"quoted\" \\back\\slash\\\n"
    "');print(1);('` $HOME %41 100% caf\xc3\xa9 \xe2\x98\x95.bmp";

// ---------------------------------------------------------------------------
// Plasma

// A stand-in for plasmashell, which cannot run here. It owns Plasma's bus
// name on the test bus and records every call. As Plasma 6 it knows
// `wallpaper` (the settings of a screen it shows, an empty map past the last
// one), `setWallpaper` and `evaluateScript`; as Plasma 5 only
// `evaluateScript`, so that the bus answers the others with UnknownMethod,
// as it does for the real Plasma 5.
class PlasmaStandIn {
 public:
  struct Options {
    bool perScreenCalls = true;
    unsigned screens = 2;
    std::string refusedMethod;  // answered with `refusal` and its message
    std::string refusal = "org.freedesktop.DBus.Error.Failed";

    static Options Plasma6(unsigned screens) {
      Options options;
      options.screens = screens;
      return options;
    }
    static Options Plasma5() {
      Options options;
      options.perScreenCalls = false;
      return options;
    }
    Options Refusing(const std::string& method, const std::string& error = "org.freedesktop.DBus.Error.Failed") {
      Options options = *this;
      options.refusedMethod = method;
      options.refusal = error;
      return options;
    }
  };
  struct Call {
    std::string method;
    std::string text;  // the plugin of setWallpaper, the script of evaluateScript
    std::set<std::string> keys;
    std::string image;
    unsigned screen = 0;
  };

  explicit PlasmaStandIn(Options options) : options_(std::move(options)) {
    thread_ = std::thread([this] { Serve(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  ~PlasmaStandIn() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (loop_ != nullptr) g_main_loop_quit(loop_);
    }
    thread_.join();
  }

  bool owned() const { return owned_; }
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<Call> calls(const std::string& method) const {
    std::vector<Call> found;
    for (const Call& call : calls()) {
      if (call.method == method) found.push_back(call);
    }
    return found;
  }

 private:
  void Serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        Sandbox::BusAddress().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    const std::string xml = std::string("<node><interface name='org.kde.PlasmaShell'>") +
                            (options_.perScreenCalls
                                 ? "<method name='wallpaper'><arg type='u' direction='in'/>"
                                   "<arg type='a{sv}' direction='out'/></method>"
                                   "<method name='setWallpaper'><arg type='s' direction='in'/>"
                                   "<arg type='a{sv}' direction='in'/><arg type='u' direction='in'/></method>"
                                 : "") +
                            "<method name='evaluateScript'><arg type='s' direction='in'/>"
                            "<arg type='s' direction='out'/></method></interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable = {Handle, nullptr, nullptr, {}};
    unsigned registration = 0;
    if (bus != nullptr) {
      registration = g_dbus_connection_register_object(bus, "/PlasmaShell", node->interfaces[0], &vtable,
                                                       this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.kde.plasmashell", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      unsigned answer = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
      }
      owned_ = answer == 1;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loop_ = loop;
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop);

    if (bus != nullptr) {
      // Released and answered before the next stand-in asks for the name.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", "org.kde.plasmashell"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply != nullptr) g_variant_unref(reply);
      g_dbus_connection_unregister_object(bus, registration);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(node);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loop_ = nullptr;
    }
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void Handle(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, void* data) {
    auto* self = static_cast<PlasmaStandIn*>(data);
    Call call{method, {}, {}, {}, 0};
    if (call.method == "setWallpaper") {
      GVariantIter* map = nullptr;
      const char* plugin = nullptr;
      g_variant_get(parameters, "(&sa{sv}u)", &plugin, &map, &call.screen);
      call.text = plugin;
      const char* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_loop(map, "{&sv}", &key, &value)) {
        call.keys.insert(key);
        if (std::string(key) == "Image" &&
            g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
          call.image = g_variant_get_string(value, nullptr);
        }
      }
      g_variant_iter_free(map);
    } else if (call.method == "evaluateScript") {
      const char* script = nullptr;
      g_variant_get(parameters, "(&s)", &script);
      call.text = script;
    } else if (call.method == "wallpaper") {
      g_variant_get(parameters, "(u)", &call.screen);
    }
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->calls_.push_back(call);
    }

    if (call.method == self->options_.refusedMethod) {
      g_dbus_method_invocation_return_dbus_error(invocation, self->options_.refusal.c_str(),
                                                 "Widgets are locked");
    } else if (call.method == "wallpaper") {
      GVariantBuilder settings;
      g_variant_builder_init(&settings, G_VARIANT_TYPE("a{sv}"));
      if (call.screen < self->options_.screens) {
        g_variant_builder_add(&settings, "{sv}", "wallpaperPlugin", g_variant_new_string("org.kde.image"));
        g_variant_builder_add(&settings, "{sv}", "FillMode", g_variant_new_string("6"));
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &settings));
    } else if (call.method == "evaluateScript") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", ""));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  Options options_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool owned_ = false;
  GMainLoop* loop_ = nullptr;
  std::vector<Call> calls_;
};

class DbusFiles : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = Sandbox::TestFolder(); }
  std::string Bitmap(const std::string& name) {
    testsupport::WriteBitmap(folder_ + "/" + name);
    return folder_ + "/" + name;
  }
  std::string folder_;
};

using Plasma = DbusFiles;

TEST_F(Plasma, Plasma6SetsOnlyThePictureOnEveryScreenItShows) {
  PlasmaStandIn plasma(PlasmaStandIn::Options::Plasma6(2));
  ASSERT_TRUE(plasma.owned());
  const std::string path = Bitmap(kHostileName);

  const auto result = BackendNamed("kde").apply(path, OnTheTestBus());
  ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;

  const auto set = plasma.calls("setWallpaper");
  ASSERT_EQ(set.size(), 2u);
  for (unsigned screen = 0; screen < set.size(); ++screen) {
    EXPECT_EQ(set[screen].screen, screen);
    EXPECT_EQ(set[screen].text, "org.kde.image");
    // The placement (FillMode) is not sent, so it stays as the user had it.
    EXPECT_EQ(set[screen].keys, std::set<std::string>{"Image"});
    EXPECT_EQ(PathOfUrl(set[screen].image), path);
  }
  EXPECT_TRUE(plasma.calls("evaluateScript").empty());
}

// Where no per-screen call exists (Plasma 5), or no screen is shown yet, the
// desktops get a script. The path must reach it only as a percent-encoded
// URL: the script is the same text for every name apart from that URL.
TEST_F(Plasma, ScriptsCarryThePathOnlyAsAnEncodedUrl) {
  struct Mode {
    const char* name;
    PlasmaStandIn::Options options;
  };
  const Mode modes[] = {
      {"Plasma 5", PlasmaStandIn::Options::Plasma5()},
      {"Plasma 6 showing no screen yet", PlasmaStandIn::Options::Plasma6(0)},
  };
  const std::string names[] = {"plain.bmp", kHostileName, "latin1-\xe9.bmp", "dir with blank/x.bmp"};
  const char* const kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._~-";
  std::optional<std::string> firstTemplate;
  for (const Mode& mode : modes) {
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(mode.name) + ", " + name);
      fs::create_directories(fs::path(folder_ + "/" + name).parent_path());
      const std::string path = Bitmap(name);
      PlasmaStandIn plasma(mode.options);
      ASSERT_TRUE(plasma.owned());

      const auto result = BackendNamed("kde").apply(path, OnTheTestBus());
      ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;
      EXPECT_TRUE(plasma.calls("setWallpaper").empty());
      const auto scripts = plasma.calls("evaluateScript");
      ASSERT_EQ(scripts.size(), 1u);
      const std::string& script = scripts[0].text;

      const std::size_t start = script.find("file://");
      ASSERT_NE(start, std::string::npos) << script;
      const std::size_t end = script.find_first_not_of(std::string(kUrlSafe) + "%:", start);
      ASSERT_NE(end, std::string::npos);
      const std::string url = script.substr(start, end - start);
      EXPECT_EQ(PathOfUrl(url), path);
      if (name.find_first_not_of(kUrlSafe) != std::string::npos) {
        EXPECT_EQ(script.find(name), std::string::npos);
      }
      for (const unsigned char c : script) {
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\' && c != '`'))
            << "byte " << int(c) << " in\n" << script;
      }
      const std::string templ = script.substr(0, start) + "<URL>" + script.substr(end);
      if (!firstTemplate) firstTemplate = templ;
      EXPECT_EQ(templ, *firstTemplate);
    }
  }
  // The URL sits inside a double-quoted string literal.
  EXPECT_NE(firstTemplate->find("\"<URL>\""), std::string::npos) << *firstTemplate;
}

TEST_F(Plasma, ARefusalIsAFailureWithPlasmasReason) {
  struct Case {
    const char* name;
    PlasmaStandIn::Options options;
  };
  const Case cases[] = {
      {"script refused", PlasmaStandIn::Options::Plasma5().Refusing("evaluateScript")},
      {"screen refused",
       PlasmaStandIn::Options::Plasma6(2).Refusing("setWallpaper", "org.freedesktop.DBus.Error.InvalidArgs")},
      {"screens unreadable", PlasmaStandIn::Options::Plasma6(2).Refusing("wallpaper")},
  };
  const std::string path = Bitmap("a.bmp");
  for (const Case& c : cases) {
    PlasmaStandIn plasma(c.options);
    ASSERT_TRUE(plasma.owned());
    const auto result = BackendNamed("kde").apply(path, OnTheTestBus());
    EXPECT_EQ(result.outcome, Outcome::kFailed) << c.name;
    EXPECT_NE(result.reason.find("Widgets are locked"), std::string::npos) << c.name << ": " << result.reason;
  }
}

// ---------------------------------------------------------------------------
// XFCE, against the real xfconfd that the test bus starts on demand.

testsupport::Ran RunTool(const std::vector<std::string>& args, const std::string& busAddress = {}) {
  const testsupport::Ran ran = testsupport::Run(
      args, {.env = testsupport::EnvWith(
                 {{"DBUS_SESSION_BUS_ADDRESS", busAddress.empty() ? Sandbox::BusAddress() : busAddress}})});
  if (!ran.started) ADD_FAILURE() << args[0] << " did not start";
  return ran;
}

// Every property of the desktop's channel with its value, as xfconf-query
// reads them from the daemon.
using Properties = std::map<std::string, std::string>;

Properties ReadChannel(const std::string& busAddress = {}) {
  Properties properties;
  const testsupport::Ran list = RunTool({"xfconf-query", "-c", "xfce4-desktop", "-l"}, busAddress);
  if (list.status != 0) return properties;
  std::size_t begin = 0;
  for (std::size_t end; (end = list.out.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const std::string name = list.out.substr(begin, end - begin);
    std::string value = RunTool({"xfconf-query", "-c", "xfce4-desktop", "-p", name}, busAddress).out;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    properties[name] = value;
  }
  return properties;
}

void Seed(const std::string& property, const char* type, const std::string& value) {
  const testsupport::Ran ran =
      RunTool({"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-n", "-t", type, "-s", value});
  ASSERT_EQ(ran.status, 0) << property << ": " << ran.err;
}

void ResetChannel() { RunTool({"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop", "-r", "-R"}); }

class Xfce : public DbusFiles {
 protected:
  void SetUp() override {
    DbusFiles::SetUp();
    ResetChannel();
    ASSERT_EQ(ReadChannel(), Properties{});
  }
};

TEST_F(Xfce, SetsEveryMonitorAndWorkspaceAndKeepsThePlacement) {
  Properties before;
  int style = 1;
  for (const char* monitor : {"monitorHDMI-1", "monitorDP-2"}) {
    for (const char* workspace : {"workspace0", "workspace1"}) {
      const std::string base = std::string("/backdrop/screen0/") + monitor + "/" + workspace;
      Seed(base + "/last-image", "string", "/old/" + std::string(monitor) + ".png");
      Seed(base + "/image-style", "int", std::to_string(style++));
    }
  }
  Seed("/backdrop/single-workspace-mode", "bool", "false");
  before = ReadChannel();
  ASSERT_EQ(before.size(), 9u);
  const std::string path = Bitmap("caf\xc3\xa9 it's \"x\" $HOME\nline two.bmp");

  const auto result = BackendNamed("xfce").apply(path, OnTheTestBus());
  ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;

  Properties expected = before;
  for (auto& [name, value] : expected) {
    if (name.ends_with("/last-image")) value = path;
  }
  EXPECT_EQ(ReadChannel(), expected);
}

// Where no picture was chosen yet and the display is not known, the
// monitors and workspaces the desktop has written other settings for get
// one.
TEST_F(Xfce, CreatesAPictureForEachMonitorWhereNoneWasChosenYet) {
  struct Case {
    const char* name;
    std::vector<std::string> seeded;  // int properties, value 3
    std::vector<std::string> created;
  };
  const Case cases[] = {
      {"monitors known from their other settings",
       {"/backdrop/screen0/monitorHDMI-1/workspace0/image-style",
        "/backdrop/screen0/monitorHDMI-1/workspace1/image-style",
        "/backdrop/screen0/monitorDP-2/workspace0/color-style"},
       {"/backdrop/screen0/monitorHDMI-1/workspace0/last-image",
        "/backdrop/screen0/monitorHDMI-1/workspace1/last-image",
        "/backdrop/screen0/monitorDP-2/workspace0/last-image"}},
      {"a monitor with settings of its own only",
       {"/backdrop/screen0/monitorVGA-1/brightness"},
       {"/backdrop/screen0/monitorVGA-1/workspace0/last-image"}},
  };
  const std::string path = Bitmap("new.bmp");
  for (const Case& c : cases) {
    ResetChannel();
    for (const std::string& property : c.seeded) Seed(property, "int", "3");
    Properties expected = ReadChannel();
    for (const std::string& property : c.created) expected[property] = path;

    const auto result = BackendNamed("xfce").apply(path, OnTheTestBus());
    ASSERT_EQ(result.outcome, Outcome::kApplied) << c.name << ": " << result.reason;
    EXPECT_EQ(ReadChannel(), expected) << c.name;
  }
}

// The picture a desktop that never ran shows: xfdesktop makes its settings
// at its first start, one per monitor, named after the RandR output
// (monitorscreen on Xvfb), and workspace. They are set for the display the
// session names: its workspaces as the window manager announces them on the
// root window, else as xfwm4 is set to make them, else xfwm4's four.
TEST_F(Xfce, AFreshChannelGetsThePictureForEachOutputAndWorkspaceOfTheDisplay) {
  testsupport::XServer x(testsupport::XServer::Xvfb{});
  ASSERT_TRUE(x.Up()) << x.Error();
  auto root = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xprop", "-display", x.Display(), "-root"};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::Run(argv);
  };
  struct Case {
    const char* name;
    int announced;      // _NET_NUMBER_OF_DESKTOPS; 0: not set
    int xfwm4;          // xfwm4's /general/workspace_count; 0: not set
    int workspaces;
  };
  const Case cases[] = {
      {"neither", 0, 0, 4},
      {"announced on the root window", 2, 0, 2},
      {"xfwm4's settings", 0, 3, 3},
      {"the root window over xfwm4's settings", 1, 3, 1},
  };
  const std::string path = Bitmap("fresh.bmp");
  for (const Case& c : cases) {
    ResetChannel();
    RunTool({"xfconf-query", "-c", "xfwm4", "-p", "/general/workspace_count", "-r"});
    if (c.xfwm4 > 0) {
      RunTool({"xfconf-query", "-c", "xfwm4", "-p", "/general/workspace_count", "-n", "-t", "int", "-s",
               std::to_string(c.xfwm4)});
    }
    if (c.announced > 0) {
      root({"-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set", "_NET_NUMBER_OF_DESKTOPS", std::to_string(c.announced)});
    } else {
      root({"-remove", "_NET_NUMBER_OF_DESKTOPS"});
    }
    Environment env = OnTheTestBus();
    env["DISPLAY"] = x.Display();
    const auto result = BackendNamed("xfce").apply(path, env);
    ASSERT_EQ(result.outcome, Outcome::kApplied) << c.name << ": " << result.reason;
    Properties expected;
    for (int w = 0; w < c.workspaces; ++w) {
      expected["/backdrop/screen0/monitorscreen/workspace" + std::to_string(w) + "/last-image"] = path;
    }
    EXPECT_EQ(ReadChannel(), expected) << c.name;
  }
  RunTool({"xfconf-query", "-c", "xfwm4", "-p", "/general/workspace_count", "-r"});
}

// Without the display, a fresh channel would get a picture where xfdesktop
// never looks: the run fails, naming DISPLAY, and changes nothing. With
// pictures set already, the display is not needed.
TEST_F(Xfce, AFreshChannelWithoutTheDisplayFailsNamingDisplay) {
  const int unused = testsupport::UnusedDisplayNumber();
  struct Case {
    const char* name;
    std::optional<std::string> display;
    const char* named;
  };
  const Case cases[] = {
      {"DISPLAY unset", std::nullopt, "DISPLAY is not set"},
      {"no server at DISPLAY", ":" + std::to_string(unused), "DISPLAY=:"},
  };
  const std::string path = Bitmap("a.bmp");
  for (const Case& c : cases) {
    ResetChannel();
    Environment env = OnTheTestBus();
    if (c.display) env["DISPLAY"] = *c.display;
    const auto result = BackendNamed("xfce").apply(path, env);
    EXPECT_EQ(result.outcome, Outcome::kFailed) << c.name;
    EXPECT_NE(result.reason.find(c.named), std::string::npos) << c.name << ": " << result.reason;
    EXPECT_EQ(ReadChannel(), Properties{}) << c.name;

    Seed("/backdrop/screen0/monitorHDMI-1/workspace0/last-image", "string", "/old.png");
    EXPECT_EQ(BackendNamed("xfce").apply(path, env).outcome, Outcome::kApplied) << c.name;
    EXPECT_EQ(ReadChannel()["/backdrop/screen0/monitorHDMI-1/workspace0/last-image"], path) << c.name;
  }
}

// The real xfdesktop, started after the change on two outputs side by side
// (Xorg's dummy driver) with four workspaces, shows the picture on both.
TEST_F(Xfce, XfdesktopStartedAfterwardsShowsThePictureOnEveryOutput) {
  if (const std::string missing = testsupport::XServer::DummyMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const testsupport::XServer::Dummy layout;
  testsupport::XServer x(layout);
  ASSERT_TRUE(x.Up()) << x.Error();
  for (const char* property : {"_NET_NUMBER_OF_DESKTOPS", "_NET_CURRENT_DESKTOP"}) {
    const std::string value = std::string(property) == "_NET_CURRENT_DESKTOP" ? "0" : "4";
    ASSERT_EQ(testsupport::Run({"xprop", "-display", x.Display(), "-root", "-f", property, "32c", "-set", property,
                                value})
                  .status,
              0);
  }
  ResetChannel();
  const testsupport::Rgb colour{0x20, 0x90, 0xD0};
  const std::string path = folder_ + "/first.bmp";
  testsupport::WriteBitmap(path, 4, 4, colour.r, colour.g, colour.b);
  Environment env = OnTheTestBus();
  env["DISPLAY"] = x.Display();
  const auto result = BackendNamed("xfce").apply(path, env);
  ASSERT_EQ(result.outcome, Outcome::kApplied) << result.reason;
  Properties expected;
  for (const char* output : {"DUMMY0", "DUMMY1"}) {
    for (int w = 0; w < 4; ++w) {
      expected[std::string("/backdrop/screen0/monitor") + output + "/workspace" + std::to_string(w) + "/last-image"] =
          path;
    }
  }
  EXPECT_EQ(ReadChannel(), expected);

  const std::string log = folder_ + "/xfdesktop.log";
  const pid_t xfdesktop = testsupport::Start(
      {"xfdesktop", "--sm-client-disable", "--disable-wm-check"},
      {.env = testsupport::EnvWith({{"DISPLAY", x.Display()}, {"DBUS_SESSION_BUS_ADDRESS", Sandbox::BusAddress()}}),
       .log = log});
  ASSERT_GT(xfdesktop, 0);
  for (int output = 0; output < layout.outputs; ++output) {
    testsupport::Rgb seen;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
          seen = x.Grab().At(layout.width * output + layout.width / 2, layout.height / 2);
          return testsupport::Near(seen, colour, 6);
        },
        std::chrono::seconds(20)))
        << "output " << output << " shows " << seen << "\n" << testsupport::ReadWhole(log);
  }
  testsupport::Stop(xfdesktop);
  // It made no settings of its own for other monitors than those set.
  for (const auto& [name, value] : ReadChannel()) {
    if (name.ends_with("/last-image")) {
      EXPECT_EQ(value, path) << name;
    }
  }
}

TEST_F(Xfce, AnAdministratorsLockOrANonUtf8PathIsAFailure) {
  // A system-wide channel that locks the picture for this user: the daemon
  // reads it from XDG_CONFIG_DIRS when it starts, so it gets a bus of its own.
  const std::string system = folder_ + "/system";
  fs::create_directories(system + "/xfce4/xfconf/xfce-perchannel-xml");
  const std::string user = getpwuid(getuid())->pw_name;
  std::ofstream(system + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<channel name=\"xfce4-desktop\" version=\"1.0\">\n"
         " <property name=\"backdrop\" type=\"empty\"><property name=\"screen0\" type=\"empty\">\n"
         "  <property name=\"monitor0\" type=\"empty\"><property name=\"workspace0\" type=\"empty\">\n"
         "   <property name=\"last-image\" type=\"string\" value=\"/kiosk.png\" locked=\""
      << user << "\"/>\n"
         "  </property></property></property></property>\n"
         "</channel>\n";
  PrivateBus locked({{"XDG_CONFIG_DIRS", system}});

  auto result = BackendNamed("xfce").apply(Bitmap("a.bmp"), OnTheBus(locked.address()));
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_NE(result.reason.find("Permission denied"), std::string::npos) << result.reason;
  EXPECT_EQ(ReadChannel(locked.address())["/backdrop/screen0/monitor0/workspace0/last-image"], "/kiosk.png");

  // D-Bus strings are UTF-8; this name is valid on disk but not there.
  Seed("/backdrop/screen0/monitor0/workspace0/last-image", "string", "/old.png");
  result = BackendNamed("xfce").apply(Bitmap("latin1-\xe9.bmp"), OnTheTestBus());
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_EQ(ReadChannel()["/backdrop/screen0/monitor0/workspace0/last-image"], "/old.png");
}

// ---------------------------------------------------------------------------
// Both

// A bus on which no service can be started, so that no xfconfd is found.
std::string BareBus(const std::string& folder) {
  const std::string config = folder + "/bare-bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
                           "<auth>EXTERNAL</auth><policy context=\"default\">\n"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>\n"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  return config;
}

TEST_F(DbusFiles, AServiceThatIsNotThereMeansTryTheNextBackend) {
  // A bus that can start no service, so that no xfconfd is found on it.
  PrivateBus bare({}, BareBus(folder_));
  const std::string noRuntimeBus = folder_ + "/runtime";
  fs::create_directory(noRuntimeBus);

  struct Case {
    const char* backend;
    const char* name;
    Environment env;
  };
  const Case cases[] = {
      {"kde", "no shell on the bus", OnTheTestBus()},
      {"xfce", "no settings daemon that the bus can start", OnTheBus(bare.address())},
      {"kde", "a bus address nobody listens at", OnTheBus("unix:path=" + folder_ + "/gone")},
      {"xfce", "a bus address nobody listens at", OnTheBus("unix:path=" + folder_ + "/gone")},
      {"kde", "no bus named at all", {{"XDG_RUNTIME_DIR", noRuntimeBus}}},
      {"xfce", "no bus named at all", {{"XDG_RUNTIME_DIR", noRuntimeBus}}},
  };
  const std::string path = Bitmap("a.bmp");
  for (const Case& c : cases) {
    const auto result = BackendNamed(c.backend).apply(path, c.env);
    EXPECT_EQ(result.outcome, Outcome::kUnavailable) << c.backend << ", " << c.name << ": " << result.reason;
    EXPECT_FALSE(result.reason.empty()) << c.backend << ", " << c.name;
  }
}

TEST_F(DbusFiles, TheSessionsOwnBusSocketServesWhenNoAddressIsGiven) {
  // Sessions started by systemd put the bus at $XDG_RUNTIME_DIR/bus and may
  // leave DBUS_SESSION_BUS_ADDRESS unset.
  const std::string runtime = folder_ + "/runtime";
  fs::create_directory(runtime);
  const std::string socket = PrivateBus::SocketOf(Sandbox::BusAddress());
  ASSERT_FALSE(socket.empty()) << Sandbox::BusAddress();
  fs::create_symlink(socket, runtime + "/bus");
  const Environment env = {{"XDG_RUNTIME_DIR", runtime}};
  const std::string path = Bitmap("a.bmp");

  PlasmaStandIn plasma(PlasmaStandIn::Options::Plasma6(1));
  ASSERT_EQ(BackendNamed("kde").apply(path, env).outcome, Outcome::kApplied);
  EXPECT_EQ(plasma.calls("setWallpaper").size(), 1u);

  ResetChannel();
  Seed("/backdrop/screen0/monitor0/workspace0/last-image", "string", "/old.png");
  ASSERT_EQ(BackendNamed("xfce").apply(path, env).outcome, Outcome::kApplied);
  EXPECT_EQ(ReadChannel()["/backdrop/screen0/monitor0/workspace0/last-image"], path);
}

// Through the public call, as the programs use it: what is not a bitmap never
// reaches the desktop, and a bitmap does.
TEST_F(DbusFiles, OnlyBitmapsReachTheDesktop) {
  PlasmaStandIn plasma(PlasmaStandIn::Options::Plasma6(1));
  ResetChannel();
  Seed("/backdrop/screen0/monitor0/workspace0/last-image", "string", "/old.png");
  fs::create_directory(folder_ + "/x.bmp");
  std::ofstream(folder_ + "/fake.bmp") << "not a picture";
  const std::string good = Bitmap("good.bmp");

  struct Case {
    std::string path;
    platform::WallpaperResult expected;
  };
  const Case cases[] = {
      {folder_ + "/x.bmp", platform::WallpaperResult::kRefused},
      {folder_ + "/fake.bmp", platform::WallpaperResult::kRefused},
      {good, platform::WallpaperResult::kApplied},
  };
  for (const char* desktop : {"KDE", "XFCE"}) {
    setenv("XDG_CURRENT_DESKTOP", desktop, 1);
    for (const Case& c : cases) {
      EXPECT_EQ(platform::SetDesktopWallpaper(c.path), c.expected) << desktop << " " << c.path;
    }
  }
  unsetenv("XDG_CURRENT_DESKTOP");
  const auto set = plasma.calls("setWallpaper");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(PathOfUrl(set[0].image), good);
  EXPECT_EQ(ReadChannel()["/backdrop/screen0/monitor0/workspace0/last-image"], good);
}

// ---------------------------------------------------------------------------
// The backend contract: XFCE against the real xfconfd on the test bus, KDE
// against the recording stand-in.

// On Xvfb, whose one output xfdesktop names "screen".
class XfceRig : public testsupport::BackendRig {
 public:
  const char* Backend() const override { return "xfce"; }
  void Start() override {
    ResetChannel();
    x_ = std::make_unique<testsupport::XServer>(testsupport::XServer::Xvfb{});
    ASSERT_TRUE(x_->Up()) << x_->Error();
  }
  void Stop() override { x_.reset(); }
  Environment Session() const override {
    return {{"XDG_CURRENT_DESKTOP", "XFCE"},
            {"DBUS_SESSION_BUS_ADDRESS", Sandbox::BusAddress()},
            {"DISPLAY", x_ != nullptr ? x_->Display() : ""}};
  }
  // The display is needed only where no picture was set yet; the contract
  // sets one first.
  std::vector<SessionWithout> SessionsWithout() const override {
    Environment none = Session();
    none.erase("DISPLAY");
    return {{"no DISPLAY, with pictures set", none, ""}};
  }
  Environment MakeAbsent() override {
    // Lives until the process ends; its bus ends with it.
    const auto* bare = new PrivateBus({}, BareBus(Sandbox::root));
    return {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DBUS_SESSION_BUS_ADDRESS", bare->address()}};
  }
  std::string Stored(const std::string&) const override {
    return ReadChannel()["/backdrop/screen0/monitorscreen/workspace0/last-image"];
  }
  std::optional<std::string> Refuses(std::string_view row) const override {
    if (row == "not UTF-8") return "D-Bus strings are UTF-8 only";
    return std::nullopt;
  }
  std::string PictureFolder() const override { return Sandbox::root; }

 private:
  std::unique_ptr<testsupport::XServer> x_;
};

class KdeRig : public testsupport::BackendRig {
 public:
  const char* Backend() const override { return "kde"; }
  void Start() override {
    plasma_ = std::make_unique<PlasmaStandIn>(PlasmaStandIn::Options::Plasma6(1));
    ASSERT_TRUE(plasma_->owned());
  }
  void Stop() override { plasma_.reset(); }
  Environment Session() const override {
    return {{"XDG_CURRENT_DESKTOP", "KDE"}, {"DBUS_SESSION_BUS_ADDRESS", Sandbox::BusAddress()}};
  }
  // No shell owns Plasma's name on the test bus.
  Environment MakeAbsent() override { return Session(); }
  std::string Stored(const std::string&) const override {
    const auto set = plasma_->calls("setWallpaper");
    return set.empty() ? "<nothing set>" : PathOfUrl(set.back().image);
  }
  std::string PictureFolder() const override { return Sandbox::root; }

 private:
  std::unique_ptr<PlasmaStandIn> plasma_;
};

XfceRig xfceRig;
KdeRig kdeRig;

INSTANTIATE_TEST_SUITE_P(SessionBus, BackendContract,
                         ::testing::Values<testsupport::BackendRig*>(&kdeRig, &xfceRig), testsupport::RigName);

}  // namespace
