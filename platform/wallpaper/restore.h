#pragma once
// Wallpaper restore: on desktops that record no wallpaper themselves (bare
// X11, sway), the path last applied is kept in the user's configuration and
// put back at the next login by a small restoring program, which an
// autostart entry starts.

#include <optional>
#include <string>

namespace platform {

// The path last applied on such a desktop, exactly as it was applied; none
// when nothing was kept.
std::optional<std::string> RememberedWallpaper();

namespace wallpaper {

// Keeps `path` (absolute) in the user's configuration folder and makes sure
// an autostart entry puts it back at the next login. Failures here do not
// undo the change: they leave one line on standard error.
void RememberForNextLogin(const std::string& path);

}  // namespace wallpaper
}  // namespace platform
