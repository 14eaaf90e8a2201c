// LXQt: the desktop is drawn by pcmanfm-qt running as the desktop manager.
// Asked on the command line, the running one changes the wallpaper and
// keeps it in its own settings, which last past logout; the placement stays
// as set there, except where those settings name none (below).

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/ini_text.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/pcmanfm_command.h"
#include "platform/wallpaper/remember.h"
#include "platform/wallpaper/session_bus.h"
#include "platform/wallpaper/x11_display.h"

namespace platform::wallpaper {
namespace {

// The placements pcmanfm-qt draws a wallpaper with; any other value of its
// WallpaperMode ("none", as it writes for a profile found nowhere) draws the
// background colour alone.
bool IsPlacement(const std::string& mode) {
  for (const char* placement : {"stretch", "fit", "center", "tile", "zoom"}) {
    if (mode == placement) return true;
  }
  return false;
}

// The placement in the settings pcmanfm-qt reads for `profile` in the
// session `env`: the user's, when the user has a folder for the profile,
// otherwise those in the first such folder among $XDG_CONFIG_DIRS. Empty
// when they set none.
std::string Placement(const std::string& profile, const Environment& env) {
  const std::string tail = "/pcmanfm-qt/" + profile + "/settings.conf";
  std::vector<std::string> files = {
      posix::ConfigFolder(EnvValue(env, "XDG_CONFIG_HOME"), EnvValue(env, "HOME")) + tail};
  const std::string systemDirs = EnvValue(env, "XDG_CONFIG_DIRS");
  const std::string dirs = !systemDirs.empty() ? systemDirs : "/etc/xdg";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start && dirs[start] == '/') files.push_back(dirs.substr(start, end - start) + tail);
    start = end + 1;
  }
  for (const std::string& file : files) {
    struct stat info {};
    const std::string folder = posix::FolderOf(file);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    std::string text;
    if (!posix::ReadFile(file, text)) return {};
    return ini::FindValue(text, "Desktop", "WallpaperMode").value_or("");
  }
  return {};
}

bool Applies(const Environment& env) { return SessionIs(env, DesktopId::kLxqt); }

// The change through the running pcmanfm-qt, `manager`.
Result Change(const std::string& path, long manager, const Environment& env);

// At login pcmanfm-qt starts beside velmuro-restore. Asked before the
// desktop one holds its bus name, the command would become a pcmanfm-qt of
// its own and take that name, and the desktop one would hand its work over
// to it: it is ready once it runs and, where the session has a bus, holds
// the name.
bool Ready(const Environment& env) {
  if (!pcmanfm::RunningAsThisUser("pcmanfm-qt")) return false;
  std::string reason;
  const dbus::Bus bus{dbus::OpenSessionBus(env, "pcmanfm-qt", reason)};
  return bus.connection == nullptr || dbus::NameHasOwner(bus.connection, "org.pcmanfm.PCManFM");
}

Result Apply(const std::string& path, const Environment& env) {
  // pcmanfm-qt takes the path as Qt text: a name that is not UTF-8 comes
  // out changed, so it keeps the old picture, and still ends with status 0.
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    return {Outcome::kFailed, "pcmanfm-qt cannot be given a file name that is not UTF-8: " + path};
  }
  const std::optional<long> manager = pcmanfm::RunningAsThisUser("pcmanfm-qt");
  if (!manager) return pcmanfm::NotRunning("pcmanfm-qt");
  // pcmanfm-qt reaches the running one through the display (X11 or, in a
  // Wayland session, the compositor); without either it aborts, which would
  // say nothing of the cause.
  const bool onWayland = !EnvValue(env, "WAYLAND_DISPLAY").empty();
  if (!onWayland && EnvValue(env, "DISPLAY").empty()) {
    return {Outcome::kFailed, DisplayNotSet("pcmanfm-qt")};
  }
  const Result result = Change(path, *manager, env);
  // A refusal from a display that does not answer names that display, not
  // the status pcmanfm-qt ended with; the display is asked only then.
  if (result.outcome == Outcome::kFailed && !onWayland) {
    if (std::optional<Result> unreachable = pcmanfm::DisplayUnreachable("pcmanfm-qt", env)) return *unreachable;
  }
  return result;
}

Result Change(const std::string& path, long manager, const Environment& env) {
  // Settings that name no placement would store the wallpaper and show the
  // background colour alone. An LXQt session starts with the placement of
  // the profile LXQt ships (stretched), which pcmanfm-qt finds through the
  // /usr/share that startlxqt puts in $XDG_CONFIG_DIRS; started without it
  // (a login that set $XDG_CONFIG_DIRS already, another session), it writes
  // "none". Such settings get LXQt's placement.
  const std::string placement = Placement(pcmanfm::ProfileOf(posix::ProcessArguments(manager)), env);
  if (IsPlacement(placement)) {
    const Result result = pcmanfm::SetWallpaper("pcmanfm-qt", path, env);
    // pcmanfm-qt keeps this one: a wallpaper remembered earlier must not
    // come back over it at the next login, here or on a desktop that keeps
    // none.
    if (result.outcome == Outcome::kApplied && HasRememberedWallpaper()) RememberForNextLogin(path);
    return result;
  }
  const Result result = pcmanfm::SetWallpaper("pcmanfm-qt", path, env, {"--wallpaper-mode=stretch"});
  // pcmanfm-qt draws the placement asked on its command line but keeps the
  // one it started with, and writes that at logout: velmuro-restore, which
  // leaves LXQt alone otherwise, puts it back at login through this backend.
  if (result.outcome == Outcome::kApplied) RememberForNextLogin(path, kLxqtBackend.name);
  return result;
}

}  // namespace

extern const Backend kLxqtBackend = {"lxqt", Applies, Apply, Ready};

}  // namespace platform::wallpaper
