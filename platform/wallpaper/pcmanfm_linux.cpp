// LXQt and LXDE: their desktops are drawn by a file manager running as the
// desktop manager, pcmanfm-qt and pcmanfm. Asked on the command line, the
// running one changes the wallpaper and keeps it in its own settings, which
// last past logout; the placement stays as set there, except where LXQt's
// settings name none (below).

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/ini_text.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/spawn.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/restore.h"

namespace platform::wallpaper {
namespace {

// A process named `program` that runs as this user. Without one, the
// command would start a new file manager instead of reaching the desktop.
std::optional<long> RunningAsThisUser(const std::string& program) {
  const std::vector<long> found = posix::ProcessesNamed(program, getuid());
  if (found.empty()) return std::nullopt;
  return found.front();
}

Result NotRunning(const std::string& program) {
  return {Outcome::kUnavailable, program + ", the desktop manager, is not running for this user"};
}

// The profile pcmanfm-qt was started with ("--profile=NAME", "--profile
// NAME" or "-p NAME"), "default" without one.
std::string ProfileOf(const std::vector<std::string>& argv) {
  std::string profile = "default";
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i].starts_with("--profile=")) {
      profile = argv[i].substr(10);
    } else if ((argv[i] == "--profile" || argv[i] == "-p") && i + 1 < argv.size()) {
      profile = argv[++i];
    }
  }
  return profile;
}

// The placements pcmanfm-qt draws a wallpaper with; any other value of its
// WallpaperMode ("none", as it writes for a profile found nowhere) draws the
// background colour alone.
bool IsPlacement(const std::string& mode) {
  for (const char* placement : {"stretch", "fit", "center", "tile", "zoom"}) {
    if (mode == placement) return true;
  }
  return false;
}

// The placement in the settings pcmanfm-qt reads for `profile`: the user's,
// when the user has a folder for the profile, otherwise those in the first
// such folder among $XDG_CONFIG_DIRS. Empty when they set none.
std::string LxqtPlacement(const std::string& profile) {
  const std::string tail = "/pcmanfm-qt/" + profile + "/settings.conf";
  std::vector<std::string> files = {posix::ConfigFolder() + tail};
  const char* systemDirs = std::getenv("XDG_CONFIG_DIRS");
  const std::string dirs = systemDirs != nullptr && *systemDirs != '\0' ? systemDirs : "/etc/xdg";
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

Result SetWith(const std::string& program, const std::string& absolutePath,
               const std::vector<std::string>& extraArguments = {}) {
  // One argument: the path cannot be taken for an option of its own.
  std::vector<std::string> argv = {program, "--set-wallpaper=" + absolutePath};
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  const ProgramRun run = RunProgram(argv);
  if (!run.started) return {Outcome::kFailed, program + " runs, but cannot be started from PATH"};
  if (run.exitStatus != 0) {
    return {Outcome::kFailed, program + " refused the wallpaper (exit status " +
                                  std::to_string(run.exitStatus) + ")"};
  }
  return {Outcome::kApplied, {}};
}

bool LxqtApplies(const Environment& env) { return HasDesktop(DesktopNames(env), {"lxqt"}); }

Result LxqtApply(const std::string& path, const Environment&) {
  // pcmanfm-qt takes the path as Qt text: a name that is not UTF-8 comes
  // out changed, so it keeps the old picture, and still ends with status 0.
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    return {Outcome::kFailed, "pcmanfm-qt cannot be given a file name that is not UTF-8: " + path};
  }
  const std::optional<long> manager = RunningAsThisUser("pcmanfm-qt");
  if (!manager) return NotRunning("pcmanfm-qt");
  // Settings that name no placement would store the wallpaper and show the
  // background colour alone. An LXQt session starts with the placement of
  // the profile LXQt ships (stretched), which pcmanfm-qt finds through the
  // /usr/share that startlxqt puts in $XDG_CONFIG_DIRS; started without it
  // (a login that set $XDG_CONFIG_DIRS already, another session), it writes
  // "none". Such settings get LXQt's placement.
  const std::string placement = LxqtPlacement(ProfileOf(posix::ProcessArguments(*manager)));
  if (IsPlacement(placement)) {
    const Result result = SetWith("pcmanfm-qt", path);
    // A wallpaper remembered while the placement was missing would
    // otherwise come back over this one at the next login.
    if (result.outcome == Outcome::kApplied && RememberedWallpaper()) RememberForNextLogin(path);
    return result;
  }
  const Result result = SetWith("pcmanfm-qt", path, {"--wallpaper-mode=stretch"});
  // pcmanfm-qt draws the placement asked on its command line but keeps the
  // one it started with, and writes that at logout: like a desktop that
  // keeps no wallpaper, it gets it back at login from velmuro-restore.
  if (result.outcome == Outcome::kApplied) RememberForNextLogin(path);
  return result;
}

bool LxdeApplies(const Environment& env) { return HasDesktop(DesktopNames(env), {"lxde"}); }

Result LxdeApply(const std::string& path, const Environment&) {
  // pcmanfm writes the path into its settings as it is; a line break there
  // leaves a file it cannot read at the next login, losing every desktop
  // setting with the wallpaper.
  if (path.find('\n') != std::string::npos) {
    return {Outcome::kFailed, "pcmanfm cannot keep a file name that contains a line break"};
  }
  if (!RunningAsThisUser("pcmanfm")) return NotRunning("pcmanfm");
  return SetWith("pcmanfm", path);
}

}  // namespace

extern const Backend kLxqtBackend = {"lxqt", LxqtApplies, LxqtApply};
extern const Backend kLxdeBackend = {"lxde", LxdeApplies, LxdeApply};

}  // namespace platform::wallpaper
