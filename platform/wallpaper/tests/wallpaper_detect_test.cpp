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
#include <set>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/wallpaper/backend.h"
#include "tests/support/row_names.h"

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

    // Every spelling the desktop table holds, as the sessions write them and
    // in other cases: ASCII case never matters.
    {"Cinnamon by its registered name", {{"XDG_CURRENT_DESKTOP", "Cinnamon"}}, {"cinnamon"}},
    {"Ubuntu's name alone", {{"XDG_CURRENT_DESKTOP", "ubuntu"}}, {"gnome"}},
    {"GNOME in lower case", {{"XDG_CURRENT_DESKTOP", "gnome"}}, {"gnome"}},
    {"Budgie in upper case", {{"XDG_CURRENT_DESKTOP", "BUDGIE"}}, {"gnome"}},
    {"Pantheon, mixed case", {{"XDG_CURRENT_DESKTOP", "pAnThEoN"}}, {"gnome"}},
    {"GNOME Flashback alone", {{"XDG_CURRENT_DESKTOP", "gnome-flashback"}}, {"gnome"}},
    {"KDE in lower case on X11", {{"XDG_CURRENT_DESKTOP", "kde"}, {"DISPLAY", kDisplay}}, {"kde"}},
    {"Plasma by its session name in XDG_CURRENT_DESKTOP", {{"XDG_CURRENT_DESKTOP", "Plasma"}}, {"kde"}},
    {"MATE in lower case", {{"XDG_CURRENT_DESKTOP", "mate"}}, {"mate"}},
    {"XFCE, mixed case", {{"XDG_CURRENT_DESKTOP", "XfCe"}}, {"xfce"}},
    {"LXQt in upper case", {{"XDG_CURRENT_DESKTOP", "LXQT"}}, {"lxqt"}},
    {"LXDE in lower case", {{"XDG_CURRENT_DESKTOP", "lxde"}}, {"lxde"}},
    {"sway in upper case", {{"XDG_CURRENT_DESKTOP", "SWAY"}}, {"sway"}},
    {"Hyprland in lower case", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "hyprland"}}, {"wayland"}},
    {"Hyprland's name on an X display alone gets the root setter",
     {{"XDG_CURRENT_DESKTOP", "Hyprland"}, {"DISPLAY", kDisplay}}, {"x11"}},
    {"Plasma by session desktop", {{"XDG_SESSION_DESKTOP", "KDE"}}, {"kde"}},

    // Colon lists: every part counts, in list order of the backends.
    {"a desktop after an unknown one", {{"XDG_CURRENT_DESKTOP", "Deepin:XFCE"}}, {"xfce"}},
    {"GNOME after its derivative, and MATE", {{"XDG_CURRENT_DESKTOP", "MATE:GNOME"}}, {"mate", "gnome"}},
    {"KDE and LXQt named together", {{"XDG_CURRENT_DESKTOP", "LXQt:KDE"}, {"DISPLAY", kDisplay}}, {"kde", "lxqt"}},
    {"a Wayland desktop that shows its own beside an unknown one",
     {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "wlroots:LXQt"}}, {"lxqt"}},
    {"Hyprland beside sway's name", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "Hyprland:sway"}},
     {"sway"}},

    // Unknown desktops: only what the display gives.
    {"an unknown desktop on X11", {{"XDG_CURRENT_DESKTOP", "Enlightenment"}, {"DISPLAY", kDisplay}}, {"x11"}},
    {"an unknown desktop without a display", {{"XDG_CURRENT_DESKTOP", "Deepin"}}, {}},
    {"an unknown session name on Wayland", {{"DESKTOP_SESSION", "cosmic"}, {"WAYLAND_DISPLAY", "wayland-0"}},
     {"wayland"}},

    // Empty values fall through only where the whole variable is empty.
    {"every variable empty", {{"XDG_CURRENT_DESKTOP", ""}, {"DESKTOP_SESSION", ""}, {"XDG_SESSION_DESKTOP", ""},
                              {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SWAYSOCK", ""}}, {}},
    {"an empty SWAYSOCK is no sway", {{"SWAYSOCK", ""}, {"DESKTOP_SESSION", "LXDE"}}, {"lxde"}},
    {"empty desktop session, the session desktop after it",
     {{"DESKTOP_SESSION", ""}, {"XDG_SESSION_DESKTOP", "MATE"}}, {"mate"}},

    // Values from outside that are not names: markup, other separators,
    // control characters, a huge value.
    {"markup around a name", {{"XDG_CURRENT_DESKTOP", "<b>GNOME</b>"}}, {}},
    {"markup around a name on X11", {{"XDG_CURRENT_DESKTOP", "<KDE>"}, {"DISPLAY", kDisplay}}, {"x11"}},
    {"a semicolon is no separator", {{"XDG_CURRENT_DESKTOP", "GNOME;KDE"}}, {}},
    {"a comma is no separator", {{"XDG_CURRENT_DESKTOP", "XFCE,LXDE"}}, {}},
    {"a blank is no separator", {{"XDG_CURRENT_DESKTOP", "XFCE LXDE"}}, {}},
    {"a line break is no separator", {{"XDG_CURRENT_DESKTOP", "XFCE\nLXDE"}}, {}},
    {"a slash is no separator", {{"XDG_CURRENT_DESKTOP", "KDE/GNOME"}}, {}},
    {"shell text", {{"XDG_CURRENT_DESKTOP", "$(sway)"}}, {}},
    {"printf directives", {{"XDG_CURRENT_DESKTOP", "%s%n:%x"}, {"DISPLAY", kDisplay}}, {"x11"}},
    {"a name after a huge unknown part", {{"XDG_CURRENT_DESKTOP", std::string(1 << 20, 'x') + ":LXQt"}}, {"lxqt"}},
    {"a huge name made of a known one", {{"XDG_CURRENT_DESKTOP", std::string(100000, 'A') + "GNOME"}}, {}},
    {"many separators around a name", {{"XDG_CURRENT_DESKTOP", std::string(5000, ':') + "sway" +
                                                                  std::string(5000, ':')}}, {"sway"}},
    {"a huge display name on Wayland", {{"WAYLAND_DISPLAY", std::string(1 << 16, 'w')}}, {"wayland"}},
};

class Detect : public ::testing::TestWithParam<Row> {};

TEST_P(Detect, GivesTheWholeOrderedList) {
  Names found;
  for (const Backend* backend : platform::wallpaper::Detect(GetParam().env)) found.push_back(backend->name);
  EXPECT_EQ(found, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, Detect, ::testing::ValuesIn(kRows), testsupport::RowName());

// The desktop table itself: each name belongs to one desktop only, and is a
// word that a colon list, a desktop entry's list (';') and a key file line
// can all carry as it is.
TEST(DesktopTable, NamesAreWordsThatNameOneDesktopEach) {
  std::set<std::string> seen;
  std::set<platform::wallpaper::DesktopId> ids;
  for (const platform::wallpaper::Desktop& desktop : platform::wallpaper::Desktops()) {
    EXPECT_TRUE(ids.insert(desktop.id).second) << "a desktop with two rows";
    EXPECT_FALSE(desktop.names.empty());
    for (const std::string_view name : desktop.names) {
      EXPECT_FALSE(name.empty());
      for (const char c : name) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        EXPECT_TRUE(word) << "\"" << name << "\" holds '" << c << "'";
      }
      EXPECT_TRUE(seen.insert(platform::LowerAscii(name)).second) << name << " names two desktops";
    }
  }
}

// Each name the table holds names its desktop, and that one only, from each
// variable a session may give it in, as written and in upper case.
TEST(DesktopTable, EachNameNamesItsDesktopFromEveryVariable) {
  for (const platform::wallpaper::Desktop& desktop : platform::wallpaper::Desktops()) {
    for (const std::string_view name : desktop.names) {
      std::string upper(name);
      for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      for (const char* variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP"}) {
        for (const std::string& spelling : {std::string(name), upper, "Unknown:" + std::string(name)}) {
          const Environment env = {{variable, spelling}};
          const auto found = platform::wallpaper::SessionDesktops(env);
          ASSERT_EQ(found.size(), 1u) << variable << "=" << spelling;
          EXPECT_EQ(found.front()->id, desktop.id) << variable << "=" << spelling;
        }
      }
    }
  }
}

}  // namespace
