#pragma once
// What the wallpaper backends know of the session: its environment, as a
// map that tests can make up, the desktop names it gives, and the one table
// of the desktops Velmuro knows. Whether a backend applies, whether the
// restore at login runs, and the login entry are all decided from these.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment_variables.h"

namespace platform::wallpaper {

using platform::CurrentEnvironment;
using platform::Environment;
using platform::EnvValue;

// The desktop names of the session, lower-cased: XDG_CURRENT_DESKTOP split on
// ":", or, where it is unset or empty, "sway" when SWAYSOCK is set, then
// DESKTOP_SESSION, then XDG_SESSION_DESKTOP. Empty parts are dropped.
std::vector<std::string> DesktopNames(const Environment& env);

enum class DesktopId { kGnome, kCinnamon, kMate, kKde, kXfce, kLxqt, kLxde, kSway, kHyprland };

// What becomes of a wallpaper at logout.
enum class Keeps {
  kNothing,    // nothing: velmuro-restore puts it back at each login
  kWallpaper,  // its own settings keep it: velmuro-restore never sets it back
  // its own settings keep it, except where its backend records it for
  // velmuro-restore because they cannot (LXQt's without a placement)
  kUnlessRecorded,
};

struct Desktop {
  DesktopId id;
  // How sessions name it, spelled as they do in XDG_CURRENT_DESKTOP (and
  // as desktop entries' OnlyShowIn and NotShowIn compare them), the names
  // DESKTOP_SESSION and XDG_SESSION_DESKTOP use after them. A session names
  // it when one of its names equals one of these, ignoring ASCII case.
  std::span<const std::string_view> names;
  Keeps keeps;
  // On X11 a window of its own always covers the root window, so a root
  // background would change nothing that shows.
  bool coversRootWindow;
  // On Wayland it shows a wallpaper by itself (sway starts its own
  // background program); elsewhere one is started for it.
  bool showsOwnOnWayland;
};

// Every desktop Velmuro knows.
std::span<const Desktop> Desktops();

// True when the session `env` names desktop `id`.
bool SessionIs(const Environment& env, DesktopId id);

// The desktops the session `env` names, in table order.
std::vector<const Desktop*> SessionDesktops(const Environment& env);

// A Wayland session (WAYLAND_DISPLAY set) that names no desktop showing a
// wallpaper of its own there: a background program must draw it.
bool WaylandWithoutOwnWallpaper(const Environment& env);

// An X11 session (DISPLAY set, no Wayland display, not a Wayland session
// type) that names no desktop whose own window covers the root window: the
// root window's background is what shows.
bool RootWindowShows(const Environment& env);

}  // namespace platform::wallpaper
