/*
 * Finds the file manager that draws the desktop among this user's processes, reads its profile
 * from its arguments, and passes it a picture by running the same program again, reporting
 * failures as a Result with a reason.
 */
#include "platform/wallpaper/pcmanfm_command.h"

#include <unistd.h>

#include "platform/processes.h"
#include "platform/spawn.h"
#include "platform/wallpaper/x11_display.h"

namespace platform::wallpaper::pcmanfm {

std::optional<long> RunningAsThisUser(const std::string& program) {
  const std::vector<long> found = posix::ProcessesNamed(program, getuid());
  if (found.empty()) return std::nullopt;
  return found.front();
}

Result NotRunning(const std::string& program) {
  return {Outcome::kUnavailable, program + ", the desktop manager, is not running for this user"};
}

std::string ProfileOf(const std::vector<std::string>& argv) {
  std::string profile = "default";
  // Starts past the program name; the last option wins, so "-p a --profile=b" gives "b".
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i].starts_with("--profile=")) {
      // 10 is the length of "--profile="; with nothing after it the profile becomes empty, not
      // "default".
      profile = argv[i].substr(10);
    } else if ((argv[i] == "--profile" || argv[i] == "-p") && i + 1 < argv.size()) {
      // Steps over the name so that it is not read as an option itself; a trailing "-p" changes
      // nothing.
      profile = argv[++i];
    }
  }
  return profile;
}

std::optional<Result> DisplayUnreachable(const std::string& program, const Environment& env) {
  DisplayLayout layout;
  const Result reached = DescribeDisplay(env, program, layout);
  // A module that cannot be loaded says nothing of the display.
  if (reached.outcome != Outcome::kUnavailable) return std::nullopt;
  return Result{Outcome::kFailed, reached.reason};
}

Result SetWallpaper(const std::string& program, const std::string& absolutePath, const Environment& env,
                    const std::vector<std::string>& extraArguments) {
  // One argument: the path cannot be taken for an option of its own.
  std::vector<std::string> argv = {program, "--set-wallpaper=" + absolutePath};
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  const ProgramRun run = RunProgram(argv, env);
  if (!run.started) return {Outcome::kFailed, program + " runs, but cannot be started from PATH"};
  if (run.exitStatus != 0) {
    return {Outcome::kFailed, program + " refused the wallpaper (exit status " +
                                  std::to_string(run.exitStatus) + ")"};
  }
  // Status 0 is all that is checked, so callers must first reject paths the program would silently
  // ignore or mangle.
  return {Outcome::kApplied, {}};
}

}  // namespace platform::wallpaper::pcmanfm
