// LXQt and LXDE: their desktops are drawn by a file manager running as the
// desktop manager, pcmanfm-qt and pcmanfm. Asked on the command line, the
// running one changes the wallpaper and keeps it in its own settings, which
// last past logout; the placement stays as set there.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "platform/spawn.h"
#include "platform/wallpaper/backend.h"

namespace platform::wallpaper {
namespace {

// Whether a process named `program` runs as this user. Without one, the
// command would start a new file manager instead of reaching the desktop.
bool RunsAsThisUser(const std::string& program) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0 || info.st_uid != getuid()) continue;
    std::ifstream comm(dir + "/comm");
    found = std::string(std::istreambuf_iterator<char>(comm), {}) == program + "\n";
  }
  closedir(proc);
  return found;
}

Result SetWith(const std::string& program, const std::string& path) {
  if (!RunsAsThisUser(program)) {
    return {Outcome::kUnavailable, program + ", the desktop manager, is not running for this user"};
  }
  // The running manager resolves the path in its own folder, not ours.
  const std::optional<std::string> absolute = AbsolutePath(path);
  if (!absolute) return {Outcome::kFailed, "the current folder cannot be read to complete " + path};
  // One argument: the path cannot be taken for an option of its own.
  const ProgramRun run = RunProgram({program, "--set-wallpaper=" + *absolute});
  if (!run.started) return {Outcome::kFailed, program + " runs, but cannot be started from PATH"};
  if (run.exitStatus != 0) {
    return {Outcome::kFailed, program + " refused the wallpaper (exit status " +
                                  std::to_string(run.exitStatus) + ")"};
  }
  return {Outcome::kApplied, {}};
}

bool LxqtApplies(const Environment& env) { return HasDesktop(DesktopNames(env), {"lxqt"}); }
Result LxqtApply(const std::string& path, const Environment&) { return SetWith("pcmanfm-qt", path); }

bool LxdeApplies(const Environment& env) { return HasDesktop(DesktopNames(env), {"lxde"}); }

Result LxdeApply(const std::string& path, const Environment&) {
  // pcmanfm writes the path into its settings as it is; a line break there
  // leaves a file it cannot read at the next login, losing every desktop
  // setting with the wallpaper.
  if (path.find('\n') != std::string::npos) {
    return {Outcome::kFailed, "pcmanfm cannot keep a file name that contains a line break"};
  }
  return SetWith("pcmanfm", path);
}

}  // namespace

extern const Backend kLxqtBackend = {"lxqt", LxqtApplies, LxqtApply};
extern const Backend kLxdeBackend = {"lxde", LxdeApplies, LxdeApply};

}  // namespace platform::wallpaper
