// Which wallpaper backends a session gets, and in which order: the whole
// detection in one table. Detection is a pure function of the environment,
// so this binary needs no desktop, bus or display; the backends themselves
// are tested against their real stores elsewhere.
//
// Each row states the whole list SetDesktopWallpaper would try, the
// root-window setter of bare X11 last where it applies, and the background
// program last on Wayland compositors that keep no wallpaper.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/wallpaper/backend.h"

namespace {

using platform::wallpaper::Backend;
using platform::wallpaper::Environment;
using Names = std::vector<std::string>;

struct Row {
  const char* name;
  Environment env;
  Names expected;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// What bare X11 sessions and sessions with a Wayland compositor pass on.
const char kDisplay[] = ":0";
const char kSwaySocket[] = "/run/user/1000/sway-ipc.sock";

const Row kRows[] = {
    // The GNOME family, by XDG_CURRENT_DESKTOP: GNOME's settings, never the
    // root window, which their own desktop window covers.
    {"GNOME", {{"XDG_CURRENT_DESKTOP", "GNOME"}}, {"gnome"}},
    {"GNOME on X11", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", kDisplay}}, {"gnome"}},
    {"Ubuntu", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, {"gnome"}},
    {"Ubuntu on X11", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"DISPLAY", kDisplay}}, {"gnome"}},
    {"Budgie", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, {"gnome"}},
    {"Budgie on X11", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}, {"DISPLAY", kDisplay}}, {"gnome"}},
    {"Pantheon", {{"XDG_CURRENT_DESKTOP", "Pantheon"}}, {"gnome"}},
    {"Unity", {{"XDG_CURRENT_DESKTOP", "Unity"}}, {"gnome"}},
    {"GNOME Flashback", {{"XDG_CURRENT_DESKTOP", "GNOME-Flashback:GNOME"}}, {"gnome"}},
    {"GNOME Classic on X11", {{"XDG_CURRENT_DESKTOP", "GNOME-Classic:GNOME"}, {"DISPLAY", kDisplay}}, {"gnome"}},
    {"GNOME by session name on X11", {{"DESKTOP_SESSION", "gnome"}, {"DISPLAY", kDisplay}}, {"gnome"}},
    {"GNOME by session desktop", {{"XDG_SESSION_DESKTOP", "gnome"}}, {"gnome"}},

    // Cinnamon and MATE keep copies of GNOME's settings of their own.
    {"Cinnamon before GNOME", {{"XDG_CURRENT_DESKTOP", "X-Cinnamon:GNOME"}}, {"cinnamon", "gnome"}},
    {"Cinnamon on X11", {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}, {"DISPLAY", kDisplay}}, {"cinnamon"}},
    {"Cinnamon, case ignored", {{"XDG_CURRENT_DESKTOP", "x-CINNAMON"}}, {"cinnamon"}},
    {"Cinnamon by session name", {{"DESKTOP_SESSION", "cinnamon"}}, {"cinnamon"}},
    {"MATE", {{"XDG_CURRENT_DESKTOP", "MATE"}}, {"mate"}},
    {"MATE on X11, the root setter after it", {{"XDG_CURRENT_DESKTOP", "MATE"}, {"DISPLAY", kDisplay}},
     {"mate", "x11"}},
    {"MATE, empty parts skipped", {{"XDG_CURRENT_DESKTOP", "::mate:"}}, {"mate"}},
    {"MATE by DESKTOP_SESSION when the current desktop is unset", {{"DESKTOP_SESSION", "mate"}}, {"mate"}},
    {"XDG_CURRENT_DESKTOP wins over DESKTOP_SESSION",
     {{"XDG_CURRENT_DESKTOP", "MATE"}, {"DESKTOP_SESSION", "gnome"}}, {"mate"}},
    {"an empty XDG_CURRENT_DESKTOP counts as unset",
     {{"XDG_CURRENT_DESKTOP", ""}, {"DESKTOP_SESSION", "mate"}}, {"mate"}},

    // KDE Plasma: over the session bus, never the root window.
    {"KDE", {{"XDG_CURRENT_DESKTOP", "KDE"}}, {"kde"}},
    {"KDE on X11", {{"XDG_CURRENT_DESKTOP", "KDE"}, {"DISPLAY", kDisplay}}, {"kde"}},
    {"Plasma by session name", {{"DESKTOP_SESSION", "plasma"}}, {"kde"}},

    // XFCE keeps the root setter as its fallback.
    {"XFCE", {{"XDG_CURRENT_DESKTOP", "XFCE"}}, {"xfce"}},
    {"XFCE on X11", {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DISPLAY", kDisplay}}, {"xfce", "x11"}},
    {"XFCE by session desktop", {{"XDG_SESSION_DESKTOP", "xfce"}}, {"xfce"}},

    // LXQt and LXDE: their desktop managers' own tools.
    {"LXQt", {{"XDG_CURRENT_DESKTOP", "LXQt"}}, {"lxqt"}},
    {"LXQt on X11", {{"XDG_CURRENT_DESKTOP", "LXQt"}, {"DISPLAY", kDisplay}}, {"lxqt", "x11"}},
    {"LXQt by session desktop", {{"XDG_SESSION_DESKTOP", "lxqt"}}, {"lxqt"}},
    {"LXDE", {{"XDG_CURRENT_DESKTOP", "LXDE"}}, {"lxde"}},
    {"LXDE on X11", {{"XDG_CURRENT_DESKTOP", "LXDE"}, {"DISPLAY", kDisplay}}, {"lxde", "x11"}},
    {"LXDE by session name", {{"DESKTOP_SESSION", "LXDE"}}, {"lxde"}},

    // sway: by name, or by its socket alone when the session names nothing.
    {"sway by name", {{"XDG_CURRENT_DESKTOP", "sway"}}, {"sway"}},
    {"sway by its socket alone", {{"SWAYSOCK", kSwaySocket}}, {"sway"}},
    {"sway's socket before DESKTOP_SESSION", {{"SWAYSOCK", kSwaySocket}, {"DESKTOP_SESSION", "LXDE"}}, {"sway"}},
    {"sway's socket beside another desktop's name", {{"XDG_CURRENT_DESKTOP", "LXQt"}, {"SWAYSOCK", kSwaySocket}},
     {"lxqt"}},
    {"sway with Xwayland", {{"SWAYSOCK", kSwaySocket}, {"DISPLAY", kDisplay}, {"WAYLAND_DISPLAY", "wayland-1"}},
     {"sway"}},

    // Wayland compositors that keep no wallpaper (Hyprland, river, labwc,
    // niri, wayfire...) get a background program, hyprpaper first where
    // Hyprland names its instance; those an earlier backend serves, and
    // sway, never do.
    {"Hyprland", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}}, {"wayland"}},
    {"Hyprland with its signature",
     {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}, {"HYPRLAND_INSTANCE_SIGNATURE", "x_1"}},
     {"hyprpaper", "wayland"}},
    {"Hyprland with its signature and Xwayland",
     {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", kDisplay}, {"XDG_CURRENT_DESKTOP", "Hyprland"},
      {"HYPRLAND_INSTANCE_SIGNATURE", "x_1"}},
     {"hyprpaper", "wayland"}},
    {"river", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "river"}}, {"wayland"}},
    {"labwc", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "labwc:wlroots"}}, {"wayland"}},
    {"niri", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "niri"}}, {"wayland"}},
    {"wayfire", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "wayfire"}}, {"wayland"}},
    {"a Wayland compositor with no name at all", {{"WAYLAND_DISPLAY", "/run/user/1000/wayland-0"}}, {"wayland"}},
    {"a Wayland compositor by session name", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DESKTOP_SESSION", "hyprland"}},
     {"wayland"}},
    {"a Wayland compositor with Xwayland's DISPLAY too",
     {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", kDisplay}, {"XDG_CURRENT_DESKTOP", "river"}}, {"wayland"}},
    {"Hyprland's signature without a Wayland display",
     {{"XDG_CURRENT_DESKTOP", "Hyprland"}, {"HYPRLAND_INSTANCE_SIGNATURE", "x_1"}}, {}},
    {"sway on its Wayland display", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "sway"}}, {"sway"}},
    {"sway by its socket on its Wayland display", {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", kSwaySocket}},
     {"sway"}},
    {"GNOME on Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, {"gnome"}},
    {"Plasma on Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, {"kde"}},
    {"LXQt on Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "LXQt"}}, {"lxqt"}},
    {"an empty WAYLAND_DISPLAY is no Wayland session", {{"WAYLAND_DISPLAY", ""}, {"XDG_CURRENT_DESKTOP", "river"}},
     {}},

    // Bare X11 (a window manager alone): the root window only.
    {"i3", {{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", kDisplay}}, {"x11"}},
    {"no desktop name at all", {{"DISPLAY", kDisplay}}, {"x11"}},
    {"openbox by session name", {{"DESKTOP_SESSION", "openbox"}, {"DISPLAY", ":1"}}, {"x11"}},
    {"an X11 session type", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", kDisplay}}, {"x11"}},
    {"a Wayland display has no root window, but a background program",
     {{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", kDisplay}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"wayland"}},
    {"a Wayland session has no root window", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", kDisplay}}, {}},
    {"i3 without a display", {{"XDG_CURRENT_DESKTOP", "i3"}}, {}},
    {"i3 with an empty display", {{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", ""}}, {}},

    // Names are matched whole, never as parts of other names.
    {"no substring match", {{"XDG_CURRENT_DESKTOP", "GNOMEish"}}, {}},
    {"no substring match on X11 leaves the root setter",
     {{"XDG_CURRENT_DESKTOP", "GNOMEish"}, {"DISPLAY", kDisplay}}, {"x11"}},
    {"not sway", {{"XDG_CURRENT_DESKTOP", "notsway"}}, {}},
    {"not LXQt", {{"XDG_CURRENT_DESKTOP", "lxqt-session"}}, {}},
    {"a blank is part of the name", {{"XDG_CURRENT_DESKTOP", "GNOME "}}, {}},
    {"only separators: nothing, and no fall through to DESKTOP_SESSION",
     {{"XDG_CURRENT_DESKTOP", ":"}, {"DESKTOP_SESSION", "gnome"}}, {}},
    {"non-ASCII letters are not folded", {{"XDG_CURRENT_DESKTOP", "GN\xc3\x96ME"}}, {}},
    {"nothing set", {}, {}},
};

class Detect : public ::testing::TestWithParam<Row> {};

TEST_P(Detect, GivesTheWholeOrderedList) {
  Names found;
  for (const Backend* backend : platform::wallpaper::Detect(GetParam().env)) found.push_back(backend->name);
  EXPECT_EQ(found, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, Detect, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char c : std::string(info.param.name)) {
    name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
  }
  return name;
});

}  // namespace
