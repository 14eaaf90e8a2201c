#pragma once
// Test support: a Wayland compositor running headless (sway, phoc,
// wayfire...) in a folder of its own, as the unprivileged user when the
// tests run as root (compositors refuse root), with its screen read back
// through grim.
//
// Its folder, handed to that user:
//   DIR        its working folder (0711)
//   DIR/run    its XDG_RUNTIME_DIR (0700), where its Wayland socket is
//   DIR/home   its HOME, with .config

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/screenshot.h"

namespace testsupport {

class HeadlessCompositor {
 public:
  struct Options {
    std::vector<std::string> command;  // the compositor and its arguments
    int outputs = 1;                   // headless outputs HEADLESS-1, HEADLESS-2...
    std::vector<std::string> env = {};  // more of its environment (NAME=VALUE)
    std::chrono::milliseconds startup = std::chrono::seconds(20);
  };

  // Makes the folders; fatal failures there stop the test.
  explicit HeadlessCompositor(std::string dir) : dir_(std::move(dir)), user_(User::Unprivileged()) {
    for (const std::string sub : {"", "/run", "/home", "/home/.config"}) {
      std::filesystem::create_directories(dir_ + sub);
      if (!user_.Own(dir_ + sub)) ADD_FAILURE() << "cannot hand " << dir_ + sub << " to uid " << user_.uid;
    }
    chmod(dir_.c_str(), 0711);
    chmod(Runtime().c_str(), 0700);
  }
  ~HeadlessCompositor() { Stop(); }
  HeadlessCompositor(const HeadlessCompositor&) = delete;
  HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

  // Starts it and waits until grim reads its screen. Where it does not come
  // up, Running() is false and Log() tells why (a compositor that ended
  // also ends the wait).
  void Start(const Options& options) {
    Stop();
    display_.clear();
    std::vector<std::string> env = {"PATH=" + Path(),
                                    "HOME=" + dir_ + "/home",
                                    "XDG_RUNTIME_DIR=" + Runtime(),
                                    "WLR_BACKENDS=headless",
                                    "WLR_HEADLESS_OUTPUTS=" + std::to_string(options.outputs),
                                    "WLR_LIBINPUT_NO_DEVICES=1",
                                    "WLR_RENDERER=pixman",
                                    "GSETTINGS_BACKEND=memory"};
    env.insert(env.end(), options.env.begin(), options.env.end());
    pid_ = testsupport::Start(user_.Command(options.command), {.env = env, .cwd = dir_, .log = Log()});
    if (pid_ <= 0) return;
    WaitFor([&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      for (const auto& entry : std::filesystem::directory_iterator(Runtime())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) display_ = name;
      }
      return !display_.empty() && Grab().ok();
    }, options.startup);
  }

  // Ends it, by a deadline.
  void Stop() {
    testsupport::Stop(pid_);
    pid_ = -1;
  }

  bool Running() const { return pid_ > 0 && !display_.empty(); }
  pid_t Pid() const { return pid_; }
  const User& user() const { return user_; }
  const std::string& Dir() const { return dir_; }
  std::string Runtime() const { return dir_ + "/run"; }
  std::string Log() const { return dir_ + "/compositor.log"; }
  // The name of its Wayland socket in Runtime() ("wayland-1"), and its path.
  const std::string& Display() const { return display_; }
  std::string Socket() const { return Runtime() + "/" + display_; }

  // Runs `argv` in its session, as its user, with `env` as the whole
  // environment (PATH, HOME, XDG_RUNTIME_DIR and WAYLAND_DISPLAY of the
  // session come first).
  Ran RunInSession(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) const {
    std::vector<std::string> whole = {"PATH=" + Path(), "HOME=" + dir_ + "/home",
                                      "XDG_CONFIG_HOME=" + dir_ + "/home/.config", "XDG_RUNTIME_DIR=" + Runtime(),
                                      "WAYLAND_DISPLAY=" + display_};
    whole.insert(whole.end(), env.begin(), env.end());
    return Run(user_.Command(argv), {.env = whole});
  }

  // The screen (all outputs in their layout, or the output named), from grim.
  Screenshot Grab(const std::string& output = {}) const {
    std::vector<std::string> argv = {"grim", "-t", "ppm"};
    if (!output.empty()) argv.insert(argv.end(), {"-o", output});
    argv.push_back("-");
    const Ran grim = RunInSession(argv);
    if (grim.status != 0) {
      Screenshot none;
      none.error = "grim failed: " + grim.err;
      return none;
    }
    return ReadPpm(grim.out);
  }

  static std::string Path() { return std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"; }

 private:
  std::string dir_;
  User user_;
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace testsupport
