#pragma once
// Test support: a private home for a whole test program (HOME, the XDG
// folders, TMPDIR, a session bus of its own on request), temporary folders,
// and private session buses, so that nothing a test does reaches the user's
// own files, desktop or session.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace testsupport {

// A folder of its own under the temporary folder, removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& name = "velmuro-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() { RemoveAll(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

  // Removes `path` whole; a program still writing there (xfconfd, as its bus
  // goes) gets a few more tries.
  static void RemoveAll(const std::string& path) {
    if (path.empty()) return;
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::error_code error;
      std::filesystem::remove_all(path, error);
      if (!error) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  std::string path_;
};

// A message bus of its own (dbus-daemon), for as long as the object lives;
// its socket is made in `folder`. The services it starts on demand inherit
// its environment: this process's, with `env` changes. `config` replaces
// the session bus's configuration.
class PrivateBus {
 public:
  explicit PrivateBus(const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {},
                      const std::string& config = {},
                      const std::string& folder = std::filesystem::temp_directory_path().string()) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    std::vector<std::pair<std::string, std::optional<std::string>>> changes = env;
    changes.emplace_back("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    pid_ = Start({"dbus-daemon", config.empty() ? "--session" : "--config-file=" + config, "--nofork",
                  "--address=unix:dir=" + folder, "--print-address=" + std::to_string(ready[1])},
                 {.env = EnvWith(changes), .keep = {ready[1]}});
    close(ready[1]);
    // The address comes once the bus takes connections.
    pollfd wait{ready[0], POLLIN, 0};
    char c;
    while (pid_ > 0 && poll(&wait, 1, 20000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(ready[0]);
  }
  ~PrivateBus() { Stop(pid_); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // The socket of a "unix:path=..." address.
  std::string socket() const { return SocketOf(address_); }
  static std::string SocketOf(const std::string& address) {
    const std::string prefix = "unix:path=";
    if (!address.starts_with(prefix)) return {};
    return address.substr(prefix.size(), address.find(',') - prefix.size());
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The test program's private home, set in this process's environment for
// the whole run and removed at its end:
//   root/home            HOME (0700)
//   root/home/.config    XDG_CONFIG_HOME, and .cache, .local/share beside it
//   root/runtime         XDG_RUNTIME_DIR (0700)
//   root/tmp             TMPDIR
// The caller's desktop session (its display, its desktop's name, its bus)
// is removed from the environment, so that no test reaches it.
class Sandbox : public ::testing::Environment {
 public:
  enum class Bus {
    kNone,         // no session bus named
    kPrivate,      // a private bus, for the whole run
    kUnreachable,  // one named where no bus listens, so that nothing starts one
  };
  struct Options {
    std::string name = "velmuro-test";  // of the temporary folder
    // Others than this user (a compositor's, when the tests run as root)
    // may pass through the root to the files placed there; the home stays
    // private.
    bool passable = false;
    Bus bus = Bus::kNone;
    // More variables set, or removed (nullopt).
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
  };

  explicit Sandbox(Options options) : options_(std::move(options)) {}

  // Adds the sandbox to the test program; call at namespace scope:
  //   const auto* const sandbox = testsupport::Sandbox::Add({.name = "velmuro-x"});
  static ::testing::Environment* Add(Options options) {
    return ::testing::AddGlobalTestEnvironment(new Sandbox(std::move(options)));
  }

  void SetUp() override {
    // A death test's child runs the program again: it keeps the parent's
    // sandbox, which its environment names, and leaves it to the parent.
    const char* parents = std::getenv(kVariable);
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && parents != nullptr) {
      root = parents;
      busAddress_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
      return;
    }
    dir_ = std::make_unique<TempDir>(options_.name);
    ASSERT_TRUE(dir_->ok()) << "no temporary folder";
    root = dir_->path();
    if (options_.passable) chmod(root.c_str(), 0711);
    for (const char* folder : {"/home", "/home/.config", "/home/.cache", "/home/.local", "/home/.local/share",
                               "/runtime", "/tmp"}) {
      std::filesystem::create_directory(root + folder);
      chmod((root + folder).c_str(), 0700);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {kVariable, root},
        {"HOME", Home()},
        {"XDG_CONFIG_HOME", Config()},
        {"XDG_CACHE_HOME", Home() + "/.cache"},
        {"XDG_DATA_HOME", Home() + "/.local/share"},
        {"XDG_RUNTIME_DIR", Runtime()},
        {"TMPDIR", root + "/tmp"},
        {"XDG_CONFIG_DIRS", std::nullopt},
    };
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "XDG_SESSION_DESKTOP", "XDG_SESSION_TYPE", "HYPRLAND_INSTANCE_SIGNATURE",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
      env.emplace_back(name, std::nullopt);
    }
    env.insert(env.end(), options_.env.begin(), options_.env.end());
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    busAddress_.clear();
    if (options_.bus == Bus::kPrivate) {
      // Started once the variables are set: the services it starts use them too.
      bus_ = std::make_unique<PrivateBus>(std::vector<std::pair<std::string, std::optional<std::string>>>{}, "",
                                          root);
      ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
      busAddress_ = bus_->address();
    } else if (options_.bus == Bus::kUnreachable) {
      busAddress_ = "unix:path=" + root + "/no-bus";
    }
    if (!busAddress_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
  }

  void TearDown() override {
    bus_.reset();
    dir_.reset();
  }

  static std::string Home() { return root + "/home"; }
  static std::string Config() { return root + "/home/.config"; }
  static std::string Runtime() { return root + "/runtime"; }
  // The private bus's address (or the unreachable one's); empty without.
  static const std::string& BusAddress() { return busAddress_; }

  // A folder of the running test's own, below the root: Suite.Name.
  static std::string TestFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    const std::string folder = root + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
  }

  // A copy of the program `built` in the sandbox, for another user who may
  // not reach the build tree (a clone under /root).
  static std::string ProgramCopy(const std::string& built) {
    const std::string folder = root + "/bin";
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0755);
    const std::string copy = folder + "/" + std::filesystem::path(built).filename().string();
    std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  static inline std::string root;

 private:
  static constexpr const char* kVariable = "VELMURO_TEST_SANDBOX";
  static inline std::string busAddress_;
  Options options_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<PrivateBus> bus_;
};

}  // namespace testsupport
