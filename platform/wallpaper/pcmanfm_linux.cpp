// LXQt and LXDE: their desktops are drawn by a file manager running as the
// desktop manager, pcmanfm-qt and pcmanfm. Asked on the command line, the
// running one changes the wallpaper and keeps it in its own settings, which
// last past logout; the placement stays as set there.

#include <unistd.h>

#include "platform/posix_util.h"
#include "platform/spawn.h"
#include "platform/wallpaper/backend.h"

namespace platform::wallpaper {
namespace {

// Whether a process named `program` runs as this user. Without one, the
// command would start a new file manager instead of reaching the desktop.
bool RunsAsThisUser(const std::string& program) { return !posix::ProcessesNamed(program, getuid()).empty(); }

Result SetWith(const std::string& program, const std::string& absolutePath) {
  if (!RunsAsThisUser(program)) {
    return {Outcome::kUnavailable, program + ", the desktop manager, is not running for this user"};
  }
  // One argument: the path cannot be taken for an option of its own.
  const ProgramRun run = RunProgram({program, "--set-wallpaper=" + absolutePath});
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
