#pragma once
// What the wallpaper backends know of the session: its environment, as a
// map that tests can make up, and the desktop names it gives. Whether a
// backend applies is decided from these alone.

#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wallpaper {

using Environment = std::map<std::string, std::string, std::less<>>;

// The process environment as a map.
Environment CurrentEnvironment();

// The value of `name` in `env`; empty when it is not set.
std::string EnvValue(const Environment& env, std::string_view name);

// The desktop names of the session, lower-cased: XDG_CURRENT_DESKTOP split on
// ":", or, where it is unset or empty, "sway" when SWAYSOCK is set, then
// DESKTOP_SESSION, then XDG_SESSION_DESKTOP.
std::vector<std::string> DesktopNames(const Environment& env);

// True when `names` holds any of `wanted` (given lower-case).
bool HasDesktop(const std::vector<std::string>& names, std::span<const std::string_view> wanted);
bool HasDesktop(const std::vector<std::string>& names, std::initializer_list<std::string_view> wanted);

// The desktops that show GNOME's background settings (GNOME, Ubuntu,
// Budgie, Pantheon, Unity, GNOME Classic and Flashback). Cinnamon and MATE
// keep copies of their own, and are not among them.
inline constexpr std::string_view kGnomeFamily[] = {"gnome",    "ubuntu",        "budgie",         "pantheon",
                                                    "unity",    "gnome-classic", "gnome-flashback"};

}  // namespace platform::wallpaper
