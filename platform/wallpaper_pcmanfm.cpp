// LXQt and LXDE: their desktops are drawn by a file manager running as the
// desktop manager, pcmanfm-qt and pcmanfm. Asked on the command line, the
// running one changes the wallpaper and keeps it in its own settings, which
// last past logout; the placement stays as set there, except where LXQt's
// settings name none (below).

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_text.h"
#include "platform/settings_file.h"
#include "platform/spawn.h"
#include "platform/wallpaper_backend.h"
#include "platform/wallpaper_restore.h"

namespace platform::wallpaper {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The /proc folder of a process named `program` that runs as this user.
// Without one, the command would start a new file manager instead of
// reaching the desktop.
std::optional<std::string> RunningAsThisUser(const std::string& program) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (!found) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0 || info.st_uid != getuid()) continue;
    if (ReadWhole(dir + "/comm") == program + "\n") found = dir;
  }
  closedir(proc);
  return found;
}

// NUL-separated strings, as /proc keeps a command line or an environment.
std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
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

// Where pcmanfm-qt keeps the settings of `profile` for this user: under the
// configuration folder, found as for our own settings.
TIniFile LxqtSettings(const std::string& profile) {
  return TIniFile("pcmanfm-qt/" + profile + "/settings.conf");
}

// The placement in the settings pcmanfm-qt reads for `profile`: the user's,
// when the user has a folder for the profile, otherwise those in the first
// such folder among $XDG_CONFIG_DIRS. Empty when they set none.
std::string LxqtPlacement(const std::string& profile) {
  const std::string tail = "/pcmanfm-qt/" + profile + "/settings.conf";
  const std::string user = LxqtSettings(profile).FullPath();
  std::vector<std::string> files = {user};
  const char* systemDirs = std::getenv("XDG_CONFIG_DIRS");
  const std::string dirs = systemDirs != nullptr && *systemDirs != '\0' ? systemDirs : "/etc/xdg";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start && dirs[start] == '/') files.push_back(dirs.substr(start, end - start) + tail);
    start = end + 1;
  }
  for (const std::string& file : files) {
    struct stat info {};
    const std::string folder = file.substr(0, file.rfind('/'));
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    return ini::FindValue(ReadWhole(file), "Desktop", "WallpaperMode").value_or("");
  }
  return {};
}

Result SetWith(const std::string& program, const std::string& path,
               std::vector<std::string> extraArguments = {}) {
  // The running manager resolves the path in its own folder, not ours.
  const std::optional<std::string> absolute = AbsolutePath(path);
  if (!absolute) return {Outcome::kFailed, "the current folder cannot be read to complete " + path};
  // One argument: the path cannot be taken for an option of its own.
  std::vector<std::string> argv = {program, "--set-wallpaper=" + *absolute};
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  const ProgramRun run = RunProgram(argv);
  if (!run.started) return {Outcome::kFailed, program + " runs, but cannot be started from PATH"};
  if (run.exitStatus != 0) {
    return {Outcome::kFailed, program + " refused the wallpaper (exit status " +
                                  std::to_string(run.exitStatus) + ")"};
  }
  return {Outcome::kApplied, {}};
}

Result NotRunning(const std::string& program) {
  return {Outcome::kUnavailable, program + ", the desktop manager, is not running for this user"};
}

bool LxqtApplies(const Environment& env) { return HasDesktop(DesktopNames(env), {"lxqt"}); }
Result LxqtApply(const std::string& path, const Environment& env) {
  const std::optional<std::string> manager = RunningAsThisUser("pcmanfm-qt");
  if (!manager) return NotRunning("pcmanfm-qt");
  // Settings that name no placement would store the wallpaper and show the
  // background colour alone. An LXQt session starts with the placement of
  // the profile LXQt ships (stretched), which pcmanfm-qt finds through the
  // /usr/share that startlxqt puts in $XDG_CONFIG_DIRS; started without it
  // (a login that set $XDG_CONFIG_DIRS already, another session), it writes
  // "none". Such settings get LXQt's placement.
  const std::string profile = ProfileOf(SplitNul(ReadWhole(*manager + "/cmdline")));
  const std::string placement = LxqtPlacement(profile);
  if (IsPlacement(placement)) {
    const Result result = SetWith("pcmanfm-qt", path);
    // A wallpaper remembered while the placement was missing would
    // otherwise come back over this one at the next login.
    if (result.outcome == Outcome::kApplied && RememberedWallpaper()) {
      if (const std::optional<std::string> absolute = AbsolutePath(path)) RememberForNextLogin(*absolute, env);
    }
    return result;
  }
  const Result result = SetWith("pcmanfm-qt", path, {"--wallpaper-mode=stretch"});
  // pcmanfm-qt draws the placement asked on its command line but keeps the
  // one it started with, and writes that at logout: like a desktop that
  // keeps no wallpaper, it gets it back at login from velmuro-restore.
  if (result.outcome == Outcome::kApplied) {
    if (const std::optional<std::string> absolute = AbsolutePath(path)) RememberForNextLogin(*absolute, env);
  }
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
