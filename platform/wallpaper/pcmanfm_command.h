#pragma once
// The command line of the file managers that draw the desktops of LXQt and
// LXDE (pcmanfm-qt and pcmanfm): asked with --set-wallpaper, the running
// one changes the wallpaper and keeps it in its own settings.

#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper/backend.h"

namespace platform::wallpaper::pcmanfm {

// The process id of a `program` that runs as this user. Without one, the
// command would start a new file manager instead of reaching the desktop.
std::optional<long> RunningAsThisUser(const std::string& program);

// kUnavailable: `program`, the desktop manager, is not running.
Result NotRunning(const std::string& program);

// The profile a pcmanfm or pcmanfm-qt with the command line `argv` runs
// with ("--profile=NAME", "--profile NAME" or "-p NAME"), "default"
// without one.
std::string ProfileOf(const std::vector<std::string>& argv);

// kFailed, naming DISPLAY, where `program`, which runs, cannot be reached
// through the X display of `env`: DISPLAY unset, or a display that does not
// answer; nothing where it answers.
std::optional<Result> DisplayUnreachable(const std::string& program, const Environment& env);

// Runs `program --set-wallpaper=PATH` with `extraArguments` in the session
// `env`: kApplied when it ends with status 0, kFailed otherwise.
Result SetWallpaper(const std::string& program, const std::string& absolutePath, const Environment& env,
                    const std::vector<std::string>& extraArguments = {});

}  // namespace platform::wallpaper::pcmanfm
