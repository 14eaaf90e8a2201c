// Wayland compositors that keep no wallpaper of their own (Hyprland, river,
// labwc, niri, wayfire and the rest): a background program draws it on a
// layer-shell surface. Where Hyprland's hyprpaper answers, it is asked to
// show the picture; everywhere else Velmuro starts swaybg and lets it run
// after Velmuro ends. Neither remembers anything at logout, so the path is
// kept for the next login, where velmuro-restore starts the program again.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/spawn.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/restore.h"
#include "platform/wallpaper/swaybg.h"

namespace platform::wallpaper {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A Wayland session that no earlier backend serves: those desktops draw the
// wallpaper themselves, and sway starts its own swaybg.
bool WaylandSessionOfItsOwn(const Environment& env) {
  if (EnvValue(env, "WAYLAND_DISPLAY").empty()) return false;
  const std::vector<std::string> names = DesktopNames(env);
  return !HasDesktop(names, kGnomeFamily) &&
         !HasDesktop(names, {"x-cinnamon", "cinnamon", "mate", "kde", "plasma", "xfce", "lxqt", "lxde", "sway"});
}

// The socket a Wayland client connects to: WAYLAND_DISPLAY as it is when it
// is a path, otherwise a name in XDG_RUNTIME_DIR. Empty when neither serves.
std::string DisplaySocket(const std::string& display, const std::string& runtimeDir) {
  if (display.starts_with('/')) return display;
  if (runtimeDir.empty()) return {};
  return runtimeDir + "/" + (display.empty() ? "wayland-0" : display);
}

// Connects to the Unix socket `path`: -1 with errno set where no one answers.
int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string ValueIn(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return {};
}

// The display a swaybg shows on, found as its own environment finds it.
bool ShowsOn(const SwaybgProcess& process, const std::string& socket) {
  const std::string its = DisplaySocket(ValueIn(process.environment, "WAYLAND_DISPLAY"),
                                        ValueIn(process.environment, "XDG_RUNTIME_DIR"));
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

bool HasSocketOpen(long pid) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError).string().starts_with("socket:")) return true;
  }
  return false;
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
  while (!HasSocketOpen(started.pid)) {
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

bool WaylandApplies(const Environment& env) { return WaylandSessionOfItsOwn(env); }

Result WaylandApply(const std::string& absolute, const Environment& env) {
  const std::string runtimeDir = EnvValue(env, "XDG_RUNTIME_DIR");
  const std::string display = EnvValue(env, "WAYLAND_DISPLAY");
  if (runtimeDir.empty() || !runtimeDir.starts_with('/')) {
    return {Outcome::kUnavailable, "XDG_RUNTIME_DIR is not set to a folder, so the Wayland display " + display +
                                       " cannot be reached"};
  }
  const std::string socket = DisplaySocket(display, runtimeDir);
  const int probe = Connect(socket);
  if (probe < 0) return {Outcome::kUnavailable, "no Wayland compositor answers at " + socket};
  close(probe);

  const uid_t self = getuid();
  auto onThisDisplay = [&](const SwaybgProcess& process) { return ShowsOn(process, socket); };
  // Those running now are ended once the new one draws: the one Velmuro
  // started last time (found by its record below) and any the user started
  // on this display, such as from the compositor's configuration.
  const std::vector<SwaybgProcess> before = RunningSwaybg(self, onThisDisplay);
  const std::string mode = SwaybgPlacement(before);

  std::vector<std::string> environment;
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  const long pid = StartDetached({"swaybg", "-o", "*", "-i", absolute, "-m", mode}, environment);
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
    std::fprintf(stderr, "Velmuro: the swaybg started cannot be recorded in %s (%s)\n", record.c_str(),
                 std::strerror(errno));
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

  RememberForNextLogin(absolute);
  return {Outcome::kApplied, {}};
}

// ---------------------------------------------------------------- hyprpaper

bool HyprpaperApplies(const Environment& env) {
  return !EnvValue(env, "HYPRLAND_INSTANCE_SIGNATURE").empty() && WaylandSessionOfItsOwn(env);
}

// One request of hyprpaper's socket protocol: a connection per request, the
// request as plain text, the answer read to its end ("ok", or what went
// wrong). Nothing when hyprpaper does not answer.
std::optional<std::string> Ask(const std::string& socket, const std::string& request) {
  const int fd = Connect(socket);
  if (fd < 0) return std::nullopt;
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string_view rest = request;
  while (!rest.empty()) {
    const ssize_t sent = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  std::string answer;
  char buffer[4096];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (!rest.empty() && answer.empty()) return std::nullopt;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) answer.pop_back();
  return answer;
}

// hyprpaper reads a request in one piece of up to 1023 bytes, trims blanks
// and line ends around a wallpaper's path, and on newer versions reads '#'
// as the start of a comment: such names cannot reach it unchanged.
std::optional<std::string> HyprpaperRefusal(const std::string& path) {
  if (path.find_first_of("\n\r#") != std::string::npos) {
    return "hyprpaper cannot be given a file name that contains a line break or '#'";
  }
  if (path.back() == ' ' || path.back() == '\t') return "hyprpaper cannot be given a file name that ends in a blank";
  if (path.size() > 1000) return "hyprpaper cannot be given a path longer than 1000 bytes";
  return std::nullopt;
}

Result HyprpaperApply(const std::string& absolute, const Environment& env) {
  const std::string signature = EnvValue(env, "HYPRLAND_INSTANCE_SIGNATURE");
  const std::string runtimeDir = EnvValue(env, "XDG_RUNTIME_DIR");
  if (runtimeDir.empty() || signature.find('/') != std::string::npos || signature == "..") {
    return {Outcome::kUnavailable, "hyprpaper's socket cannot be found (XDG_RUNTIME_DIR or "
                                   "HYPRLAND_INSTANCE_SIGNATURE is unusable)"};
  }
  const std::string socket = runtimeDir + "/hypr/" + signature + "/.hyprpaper.sock";
  // Not probed by connecting: hyprpaper takes every connection for a request.
  // Where it does not run, swaybg may still take any name.
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
    return {Outcome::kUnavailable, "hyprpaper does not answer at " + socket};
  }
  if (const auto refusal = HyprpaperRefusal(absolute)) return {Outcome::kFailed, *refusal};

  const std::optional<std::string> preloaded = Ask(socket, "preload " + absolute);
  if (!preloaded) return {Outcome::kUnavailable, "hyprpaper does not answer at " + socket};
  if (*preloaded != "ok") return {Outcome::kFailed, "hyprpaper refused the picture: " + *preloaded};
  // An empty monitor name sets every monitor without a picture of its own;
  // those with one are named one by one, as hyprpaper lists them.
  const std::optional<std::string> shown = Ask(socket, "wallpaper ," + absolute);
  if (!shown || *shown != "ok") {
    return {Outcome::kFailed, "hyprpaper refused the wallpaper: " + shown.value_or("no answer")};
  }
  const std::string active = Ask(socket, "listactive").value_or("");
  for (std::size_t start = 0; start < active.size();) {
    std::size_t end = active.find('\n', start);
    if (end == std::string::npos) end = active.size();
    const std::string line = active.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find(" = ");
    if (equals == std::string::npos || equals == 0) continue;
    const std::string monitor = line.substr(0, equals);
    if (monitor.find(',') != std::string::npos) continue;
    const std::optional<std::string> answer = Ask(socket, "wallpaper " + monitor + "," + absolute);
    if (!answer || *answer != "ok") {
      return {Outcome::kFailed, "hyprpaper refused the wallpaper on " + monitor + ": " + answer.value_or("no answer")};
    }
  }
  // Pictures no monitor shows any more stay in hyprpaper's memory otherwise.
  Ask(socket, "unload unused");
  RememberForNextLogin(absolute);
  return {Outcome::kApplied, {}};
}

}  // namespace

extern const Backend kHyprpaperBackend = {"hyprpaper", HyprpaperApplies, HyprpaperApply};
extern const Backend kWaylandBackend = {"wayland", WaylandApplies, WaylandApply};

}  // namespace platform::wallpaper
