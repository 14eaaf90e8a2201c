#include "platform/wallpaper/environment.h"

#include <algorithm>

#include "platform/ascii.h"

namespace platform::wallpaper {
namespace {

// GNOME's background settings are shown by GNOME and by the desktops built
// on it: Ubuntu's, Budgie, Pantheon, Unity, GNOME Classic and Flashback.
constexpr std::string_view kGnomeNames[] = {"GNOME", "ubuntu", "Budgie", "Pantheon",
                                            "Unity", "GNOME-Classic", "GNOME-Flashback"};
// Cinnamon names itself X-Cinnamon; the registered name is Cinnamon.
constexpr std::string_view kCinnamonNames[] = {"X-Cinnamon", "Cinnamon"};
constexpr std::string_view kMateNames[] = {"MATE"};
constexpr std::string_view kKdeNames[] = {"KDE", "plasma"};
constexpr std::string_view kXfceNames[] = {"XFCE"};
constexpr std::string_view kLxqtNames[] = {"LXQt"};
constexpr std::string_view kLxdeNames[] = {"LXDE"};
constexpr std::string_view kSwayNames[] = {"sway"};
constexpr std::string_view kHyprlandNames[] = {"Hyprland"};

// pcmanfm, caja and xfdesktop draw the desktops of LXDE, MATE and XFCE in a
// window of their own, but a session may run without it, showing the root.
constexpr Desktop kDesktops[] = {
    {DesktopId::kGnome, kGnomeNames, Keeps::kWallpaper, true, true},
    {DesktopId::kCinnamon, kCinnamonNames, Keeps::kWallpaper, true, true},
    {DesktopId::kMate, kMateNames, Keeps::kWallpaper, false, true},
    {DesktopId::kKde, kKdeNames, Keeps::kWallpaper, true, true},
    {DesktopId::kXfce, kXfceNames, Keeps::kWallpaper, false, true},
    {DesktopId::kLxqt, kLxqtNames, Keeps::kUnlessRecorded, false, true},
    {DesktopId::kLxde, kLxdeNames, Keeps::kWallpaper, false, true},
    {DesktopId::kSway, kSwayNames, Keeps::kNothing, false, true},
    {DesktopId::kHyprland, kHyprlandNames, Keeps::kNothing, false, false},
};

bool Names(const std::vector<std::string>& session, const Desktop& desktop) {
  return std::any_of(desktop.names.begin(), desktop.names.end(), [&](std::string_view name) {
    return std::find(session.begin(), session.end(), LowerAscii(name)) != session.end();
  });
}

}  // namespace

std::span<const Desktop> Desktops() { return kDesktops; }

std::vector<std::string> DesktopNames(const Environment& env) {
  std::string value = EnvValue(env, "XDG_CURRENT_DESKTOP");
  // sway often runs without a desktop name of its own; its socket tells.
  if (value.empty() && !EnvValue(env, "SWAYSOCK").empty()) value = "sway";
  if (value.empty()) value = EnvValue(env, "DESKTOP_SESSION");
  if (value.empty()) value = EnvValue(env, "XDG_SESSION_DESKTOP");
  std::string_view source = value;
  std::vector<std::string> names;
  while (!source.empty()) {
    const std::size_t colon = source.find(':');
    const std::string_view name = source.substr(0, colon);
    if (!name.empty()) names.push_back(LowerAscii(name));
    if (colon == std::string_view::npos) break;
    source.remove_prefix(colon + 1);
  }
  return names;
}

std::vector<const Desktop*> SessionDesktops(const Environment& env) {
  const std::vector<std::string> session = DesktopNames(env);
  std::vector<const Desktop*> found;
  for (const Desktop& desktop : kDesktops) {
    if (Names(session, desktop)) found.push_back(&desktop);
  }
  return found;
}

bool SessionIs(const Environment& env, DesktopId id) {
  const std::vector<const Desktop*> desktops = SessionDesktops(env);
  return std::any_of(desktops.begin(), desktops.end(), [&](const Desktop* d) { return d->id == id; });
}

bool WaylandWithoutOwnWallpaper(const Environment& env) {
  if (EnvValue(env, "WAYLAND_DISPLAY").empty()) return false;
  const std::vector<const Desktop*> desktops = SessionDesktops(env);
  return std::none_of(desktops.begin(), desktops.end(), [](const Desktop* d) { return d->showsOwnOnWayland; });
}

bool RootWindowShows(const Environment& env) {
  if (EnvValue(env, "DISPLAY").empty()) return false;
  // A Wayland session has no root window of its own, only Xwayland's.
  if (!EnvValue(env, "WAYLAND_DISPLAY").empty() || EnvValue(env, "XDG_SESSION_TYPE") == "wayland") return false;
  const std::vector<const Desktop*> desktops = SessionDesktops(env);
  return std::none_of(desktops.begin(), desktops.end(), [](const Desktop* d) { return d->coversRootWindow; });
}

}  // namespace platform::wallpaper
