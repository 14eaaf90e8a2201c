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

// Runs `program --set-wallpaper=PATH` with `extraArguments` in the session
// `env`: kApplied when it ends with status 0, kFailed otherwise.
Result SetWallpaper(const std::string& program, const std::string& absolutePath, const Environment& env,
                    const std::vector<std::string>& extraArguments = {});

}  // namespace platform::wallpaper::pcmanfm
