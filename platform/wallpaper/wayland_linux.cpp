// Wayland compositors that keep no wallpaper of their own (Hyprland, river,
// labwc, niri, wayfire and the rest): a background program draws it on a
// layer-shell surface. Velmuro starts swaybg and lets it run after Velmuro
// ends (Hyprland's own hyprpaper, where it answers, comes first:
// hyprland_linux.cpp). Each output keeps the placement and colour the swaybg
// running there gave it (the user's own, or the one Velmuro started).
// swaybg remembers nothing at logout, so the path and the placements are
// kept for the next login, where velmuro-restore starts it again.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/spawn.h"
#include "platform/unix_socket.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/remember.h"
#include "platform/wallpaper/restore.h"
#include "platform/wallpaper/swaybg.h"
#include "platform/wallpaper/unix_peers.h"

namespace platform::wallpaper {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The display a swaybg shows on, found as its own environment finds it.
bool ShowsOn(const SwaybgProcess& process, const std::string& socket) {
  const std::string its = posix::WaylandSocket(EnvValue(process.environment, "WAYLAND_DISPLAY"),
                                               EnvValue(process.environment, "XDG_RUNTIME_DIR"));
  return !its.empty() && SameFile(its, socket);
}

// ------------------------------------------------------------------ swaybg

// Where the swaybg Velmuro started on one display is recorded: its pid and
// start time, so that a pid the system has given to another process since is
// never taken for it. One file per display socket, '/' and '%' escaped.
std::string RecordFile(const std::string& runtimeDir, const std::string& socket) {
  std::string name = "swaybg-";
  for (const char c : socket) {
    if (c == '/') {
      name += "%2F";
    } else if (c == '%') {
      name += "%25";
    } else {
      name += c;
    }
  }
  return runtimeDir + "/velmuro/" + name;
}

struct Started {
  long pid = 0;
  unsigned long long startTime = 0;
};

std::optional<Started> ReadRecord(const std::string& file) {
  std::string text;
  if (!posix::ReadFile(file, text)) return std::nullopt;
  Started record;
  if (std::sscanf(text.c_str(), "%ld %llu", &record.pid, &record.startTime) != 2 || record.pid <= 0) {
    return std::nullopt;
  }
  return record;
}

// How long a new swaybg may take to connect, and then to finish its first
// picture: it is drawing once it has connected, lived 300 ms, and used no
// processor time for 200 ms (done decoding and drawing, waiting for the
// compositor). Past 5 seconds a swaybg that still runs counts as drawing.
constexpr milliseconds kConnectBound{5000};
constexpr milliseconds kSettleBound{5000};
constexpr milliseconds kMinimumLife{300};
constexpr milliseconds kQuietTime{200};
constexpr milliseconds kPoll{25};

enum class Start { kDrawing, kEnded, kNotConnected };

Start WaitUntilDrawing(const Started& started) {
  auto alive = [&]() -> std::optional<posix::ProcessStatus> {
    const auto status = posix::ReadProcessStatus(started.pid);
    if (!status || status->state == 'Z' || status->startTime != started.startTime) return std::nullopt;
    return status;
  };
  const Clock::time_point begin = Clock::now();
  while (SocketsOf(started.pid).empty()) {
    if (!alive()) return Start::kEnded;
    if (Clock::now() - begin > kConnectBound) return Start::kNotConnected;
    std::this_thread::sleep_for(kPoll);
  }
  const Clock::time_point connected = Clock::now();
  unsigned long long lastCpu = ~0ULL;
  Clock::time_point quietSince = connected;
  for (;;) {
    const auto status = alive();
    if (!status) return Start::kEnded;
    const Clock::time_point now = Clock::now();
    if (status->cpuTime != lastCpu || status->state == 'R') {
      lastCpu = status->cpuTime;
      quietSince = now;
    }
    if (now - connected >= kMinimumLife && now - quietSince >= kQuietTime) return Start::kDrawing;
    if (now - connected > kSettleBound) return Start::kDrawing;
    std::this_thread::sleep_for(kPoll);
  }
}

// Ends `process` if it is still the one meant: same pid, same start time.
void End(long pid, unsigned long long startTime) {
  const auto status = posix::ReadProcessStatus(pid);
  if (status && status->startTime == startTime && status->state != 'Z') kill(static_cast<pid_t>(pid), SIGTERM);
}

// How each output is to show the new picture: as the swaybg on the display
// shows the current one; where none shows anything (at login, or a swaybg
// the compositor started without options), as the record for the next login
// says the last one was shown; otherwise filling every output. Outputs that
// none of those name (one plugged in since) are filled too.
std::vector<OutputPlacement> PlacementsNow(const std::vector<SwaybgProcess>& before) {
  std::vector<OutputPlacement> placements = NewestSwaybgOutputs(before).value_or(std::vector<OutputPlacement>());
  if (placements.empty()) {
    const std::optional<LoginRecord> record = ReadLoginRecord();
    if (record) placements = record->placements;
  }
  const bool others = std::any_of(placements.begin(), placements.end(),
                                  [](const OutputPlacement& placement) { return placement.output == "*"; });
  if (!placements.empty() && !others) placements.push_back({"*", "fill", ""});
  return placements;
}

bool Applies(const Environment& env) { return WaylandWithoutOwnWallpaper(env); }

Result Apply(const std::string& absolute, const Environment& env) {
  const std::string runtimeDir = EnvValue(env, "XDG_RUNTIME_DIR");
  const std::string display = EnvValue(env, "WAYLAND_DISPLAY");
  if (runtimeDir.empty() || !runtimeDir.starts_with('/')) {
    return {Outcome::kUnavailable, "XDG_RUNTIME_DIR is not set to a folder, so the Wayland display " + display +
                                       " cannot be reached"};
  }
  const std::string socket = posix::WaylandSocket(display, runtimeDir);
  const int probe = posix::ConnectUnixSocket(socket);
  if (probe < 0) return {Outcome::kUnavailable, "no Wayland compositor answers at " + socket};
  close(probe);

  const uid_t self = getuid();
  auto onThisDisplay = [&](const SwaybgProcess& process) { return ShowsOn(process, socket); };
  // Those running now are ended once the new one draws: the one Velmuro
  // started last time (found by its record below) and any the user started
  // on this display, such as from the compositor's configuration.
  const std::vector<SwaybgProcess> before = RunningSwaybg(self, onThisDisplay);
  const std::vector<OutputPlacement> placements = PlacementsNow(before);

  const long pid = StartDetached(SwaybgCommand(placements, absolute), env);
  if (pid < 0) {
    if (errno == ENOENT) {
      return {Outcome::kUnavailable,
              "this Wayland compositor keeps no wallpaper of its own, and swaybg, which Velmuro shows it with, "
              "is not installed (install the package swaybg)"};
    }
    return {Outcome::kFailed, std::string("swaybg could not be started: ") + std::strerror(errno)};
  }
  const auto status = posix::ReadProcessStatus(pid);
  if (!status) return {Outcome::kFailed, "swaybg ended as soon as it started"};
  const Started started{pid, status->startTime};
  switch (WaitUntilDrawing(started)) {
    case Start::kDrawing: break;
    case Start::kEnded:
      return {Outcome::kFailed,
              "swaybg ended at once: it draws on the compositor's layer-shell surfaces, which this compositor "
              "may not offer"};
    case Start::kNotConnected:
      End(started.pid, started.startTime);
      return {Outcome::kFailed, "swaybg did not connect to the compositor at " + socket + " within 5 seconds"};
  }

  const std::string record = RecordFile(runtimeDir, socket);
  const std::optional<Started> previous = ReadRecord(record);
  if (!posix::MakeFolders(posix::FolderOf(record)) ||
      !posix::ReplaceFile(record, std::to_string(started.pid) + " " + std::to_string(started.startTime) + "\n",
                          0600)) {
    // The next change still finds it on this display by its environment.
    SayOnStandardError("the swaybg started cannot be recorded in " + record + " (" + std::strerror(errno) + ")");
  }
  // The recorded one counts only while it is still a swaybg of this user
  // with the recorded start time; a pid given to another process since is
  // left alone.
  if (previous) {
    for (const long candidate : posix::ProcessesNamed("swaybg", self)) {
      if (candidate == previous->pid && candidate != started.pid) End(previous->pid, previous->startTime);
    }
  }
  for (const SwaybgProcess& process : before) End(process.pid, process.startTime);

  RememberForNextLogin(absolute, {}, placements);
  return {Outcome::kApplied, {}};
}

}  // namespace

extern const Backend kWaylandBackend = {"wayland", Applies, Apply};

}  // namespace platform::wallpaper
