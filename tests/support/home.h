#pragma once
// Test support: a private home (HOME, the XDG folders, TMPDIR, a session bus
// of its own on request), temporary folders and private session buses, so
// that nothing a test does reaches the user's own files, desktop or
// session. Plain C++, for any test program; sandbox.h makes the home a
// GoogleTest environment.

#include <fcntl.h>
#include <poll.h>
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

// A private home, set in this process's environment for as long as the
// object lives and removed with it:
//   root/home            HOME (0700)
//   root/home/.config    XDG_CONFIG_HOME, and .cache, .local/share beside it
//   root/runtime         XDG_RUNTIME_DIR (0700)
//   root/tmp             TMPDIR
// The caller's desktop session (its display, its desktop's name, its bus)
// is removed from the environment, so that nothing reaches it.
class PrivateHome {
 public:
  enum class Bus {
    kNone,         // no session bus named
    kPrivate,      // a private bus, for as long as the home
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

  explicit PrivateHome(const Options& options) : dir_(options.name) {
    if (!dir_.ok()) {
      error_ = "no temporary folder";
      return;
    }
    const std::string& root = dir_.path();
    if (options.passable) chmod(root.c_str(), 0711);
    for (const char* folder : {"/home", "/home/.config", "/home/.cache", "/home/.local", "/home/.local/share",
                               "/runtime", "/tmp"}) {
      std::filesystem::create_directory(root + folder);
      chmod((root + folder).c_str(), 0700);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"HOME", root + "/home"},
        {"XDG_CONFIG_HOME", root + "/home/.config"},
        {"XDG_CACHE_HOME", root + "/home/.cache"},
        {"XDG_DATA_HOME", root + "/home/.local/share"},
        {"XDG_RUNTIME_DIR", root + "/runtime"},
        {"TMPDIR", root + "/tmp"},
        {"XDG_CONFIG_DIRS", std::nullopt},
    };
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "XDG_SESSION_DESKTOP", "XDG_SESSION_TYPE", "HYPRLAND_INSTANCE_SIGNATURE",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
      env.emplace_back(name, std::nullopt);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (options.bus == Bus::kPrivate) {
      // Started once the variables are set: the services it starts use them too.
      bus_ = std::make_unique<PrivateBus>(std::vector<std::pair<std::string, std::optional<std::string>>>{}, "",
                                          root);
      busAddress_ = bus_->address();
      if (busAddress_.empty()) error_ = "dbus-daemon did not start";
    } else if (options.bus == Bus::kUnreachable) {
      busAddress_ = "unix:path=" + root + "/no-bus";
    }
    if (!busAddress_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
  }
  ~PrivateHome() { bus_.reset(); }  // before the folder goes
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  // Why the home is not whole; empty when it is.
  const std::string& error() const { return error_; }
  const std::string& root() const { return dir_.path(); }
  // The private bus's address (or the unreachable one's); empty without.
  const std::string& busAddress() const { return busAddress_; }

 private:
  TempDir dir_;
  std::unique_ptr<PrivateBus> bus_;
  std::string busAddress_, error_;
};

}  // namespace testsupport
