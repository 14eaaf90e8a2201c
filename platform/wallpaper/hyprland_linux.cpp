// Hyprland keeps no wallpaper of its own; its background program,
// hyprpaper, takes requests on a socket of the Hyprland instance. Where it
// answers it is asked to show the picture (otherwise swaybg comes next:
// wayland_linux.cpp). It remembers nothing at logout, so the path is kept
// for the next login, where velmuro-restore asks it again.

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unix_socket.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/remember.h"

namespace platform::wallpaper {
namespace {

bool Applies(const Environment& env) {
  return !EnvValue(env, "HYPRLAND_INSTANCE_SIGNATURE").empty() && WaylandWithoutOwnWallpaper(env);
}

// One request of hyprpaper's socket protocol: a connection per request, the
// request as plain text, the answer read to its end ("ok", or what went
// wrong). Nothing when hyprpaper does not answer.
std::optional<std::string> Ask(const std::string& socket, const std::string& request) {
  const int fd = posix::ConnectUnixSocket(socket);
  if (fd < 0) return std::nullopt;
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

Result Apply(const std::string& absolute, const Environment& env) {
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

extern const Backend kHyprpaperBackend = {"hyprpaper", Applies, Apply};

}  // namespace platform::wallpaper
