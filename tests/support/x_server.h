#pragma once
// Test support: a private X server for as long as the object lives. Xvfb,
// one screen; or Xorg on the dummy driver, for real RandR outputs side by
// side (some desktops leave a second Xvfb monitor made with --setmonitor
// black). Either is never reset when its last client leaves (a root pixmap
// kept after a program ends would go with it), listens on no TCP port and
// picks a free display number itself.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/home.h"
#include "tests/support/screenshot.h"

namespace testsupport {

// A display number no local X server listens on now (":N" names nothing).
inline int UnusedDisplayNumber() {
  int number = 400;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  return number;
}

class XServer {
 public:
  struct Xvfb {
    std::string screen = "1280x800x24";  // WIDTHxHEIGHTxDEPTH
    std::vector<std::string> options = {};
  };
  // Outputs DUMMY0, DUMMY1... of width x height each, left to right, each a
  // RandR monitor. Needs root and Debian's xserver-xorg-video-dummy.
  struct Dummy {
    int outputs = 2;
    int width = 1024, height = 768;
  };

  explicit XServer(const Xvfb& xvfb) {
    std::vector<std::string> argv = {"Xvfb", "-noreset", "-nolisten", "tcp", "+extension", "RANDR",
                                     "-screen", "0", xvfb.screen};
    argv.insert(argv.end(), xvfb.options.begin(), xvfb.options.end());
    StartServer(argv, "Xvfb");
  }

  explicit XServer(const Dummy& dummy) {
    error_ = DummyMissing();
    if (!error_.empty()) return;
    const std::string config = folder_.path() + "/xorg.conf";
    std::ofstream(config) << "Section \"ServerFlags\"\n"
                             "  Option \"AutoAddDevices\" \"false\"\n"
                             "  Option \"AutoEnableDevices\" \"false\"\n"
                             "  Option \"DontVTSwitch\" \"true\"\n"
                             "EndSection\n"
                             "Section \"Device\"\n"
                             "  Identifier \"card\"\n"
                             "  Driver \"dummy\"\n"
                             "  VideoRam 256000\n"
                             "EndSection\n"
                             "Section \"Monitor\"\n"
                             "  Identifier \"monitor\"\n"
                             "  HorizSync 5.0-1000.0\n"
                             "  VertRefresh 5.0-200.0\n"
                             "EndSection\n"
                             "Section \"Screen\"\n"
                             "  Identifier \"screen\"\n"
                             "  Device \"card\"\n"
                             "  Monitor \"monitor\"\n"
                             "  DefaultDepth 24\n"
                             "  SubSection \"Display\"\n"
                             "    Depth 24\n"
                             "    Virtual "
                          << dummy.outputs * dummy.width << " " << dummy.height
                          << "\n"
                             "  EndSubSection\n"
                             "EndSection\n";
    StartServer({"Xorg", "-config", config, "-noreset", "-nolisten", "tcp", "-logfile", folder_.path() + "/xorg.log"},
           "Xorg with the dummy driver");
    if (Up()) PlaceOutputs(dummy);
  }

  ~XServer() {
    Thaw();
    Stop(pid_);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Up() const { return error_.empty() && !display_.empty(); }
  // ":N"
  const std::string& Display() const { return display_; }
  // Why the server is not up, with what it said.
  const std::string& Error() const { return error_; }

  Screenshot Grab() const { return GrabX(display_); }

  // A server that stopped answering: its socket still takes connections,
  // which nobody reads, until it is thawed.
  void Freeze() const {
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  void Thaw() const {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }

  // Why Xorg with the dummy driver cannot run here; empty where it can.
  static std::string DummyMissing() {
    if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so") ||
        Run({"Xorg", "-version"}).status != 0) {
      return "Xorg with the dummy driver is not installed (xserver-xorg-core xserver-xorg-video-dummy)";
    }
    if (geteuid() != 0) return "Xorg starts only as root here";
    return {};
  }

 private:
  // Only DUMMY0 is connected at first: each other output gets the mode and
  // its place to the right of the one before.
  void PlaceOutputs(const Dummy& dummy) {
    const std::string mode = std::to_string(dummy.width) + "x" + std::to_string(dummy.height);
    std::vector<std::string> layout = {"xrandr", "-display", display_};
    for (int i = 0; i < dummy.outputs; ++i) {
      const std::string output = "DUMMY" + std::to_string(i);
      if (i > 0) {
        const Ran added = Run({"xrandr", "-display", display_, "--addmode", output, mode});
        if (added.status != 0) return Fail("xrandr --addmode " + output + " " + mode + ": " + added.err);
      }
      layout.insert(layout.end(), {"--output", output, "--mode", mode});
      if (i == 0) {
        layout.insert(layout.end(), {"--pos", "0x0"});
      } else {
        layout.insert(layout.end(), {"--right-of", "DUMMY" + std::to_string(i - 1)});
      }
    }
    const Ran placed = Run(layout);
    if (placed.status != 0) return Fail("xrandr could not place the outputs: " + placed.err);
    const std::string listed = Run({"xrandr", "-display", display_, "--listmonitors"}).out;
    if (listed.find("Monitors: " + std::to_string(dummy.outputs)) == std::string::npos) {
      return Fail("the outputs do not give " + std::to_string(dummy.outputs) + " monitors:\n" + listed);
    }
  }

  // Starts the server, which writes its display number to a pipe once it
  // takes connections (-displayfd).
  void StartServer(std::vector<std::string> argv, const std::string& what) {
    if (!folder_.ok()) return Fail("no temporary folder");
    const std::string log = folder_.path() + "/server.log";
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return Fail("no pipe");
    argv.insert(argv.end(), {"-displayfd", std::to_string(ready[1])});
    pid_ = Start(argv, {.log = log, .keep = {ready[1]}});
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c;
    while (pid_ > 0 && poll(&wait, 1, 30000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
      return Fail(what + " did not start:\n" + ReadWhole(log) + ReadWhole(folder_.path() + "/xorg.log"));
    }
    display_ = ":" + number;
  }
  void Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
  }

  TempDir folder_{"velmuro-x"};
  pid_t pid_ = -1;
  std::string display_, error_;
};

}  // namespace testsupport
