#pragma once
// Every wallpaper backend, each defined in the file of its desktop
// (<desktop>_linux.cpp, which includes this header so that the definition
// is checked against it). backends_linux.cpp puts them in order.

#include "platform/wallpaper/backend.h"

namespace platform::wallpaper {

extern const Backend kGnomeBackend;      // gnome_linux.cpp
extern const Backend kCinnamonBackend;   // cinnamon_linux.cpp
extern const Backend kMateBackend;       // mate_linux.cpp
extern const Backend kKdeBackend;        // kde_linux.cpp
extern const Backend kXfceBackend;       // xfce_linux.cpp
extern const Backend kLxqtBackend;       // lxqt_linux.cpp
extern const Backend kLxdeBackend;       // lxde_linux.cpp
extern const Backend kSwayBackend;       // sway_linux.cpp
extern const Backend kHyprpaperBackend;  // hyprland_linux.cpp
extern const Backend kWaylandBackend;    // wayland_linux.cpp
extern const Backend kX11Backend;        // x11_linux.cpp

}  // namespace platform::wallpaper
