#pragma once
// The root-window setter of bare X11 is a module of its own,
// velmuro-x11.so, which the x11 backend loads only once it applies: its
// libraries (xcb and its extensions, gdk-pixbuf and the image decoders that
// come with it) would otherwise be loaded by every run on every desktop,
// for nothing. This is the one function the module exports, with C linkage
// so that it is found by name.

namespace platform::wallpaper {

enum X11Outcome : int { kX11Applied = 0, kX11Unavailable = 1, kX11Failed = 2 };

// Makes the picture at `path` (absolute) the background of the root window
// of `display`, scaled to cover each monitor, in a pixmap that outlives the
// process and that the root-pixmap atoms name. Remembers nothing. On
// kX11Unavailable (no such display) and kX11Failed, `*reason` is one line
// for the user, allocated with malloc for the caller to free.
using X11SetRoot = int (*)(const char* path, const char* display, char** reason);
inline constexpr char kX11SetRootSymbol[] = "velmuro_x11_set_root";
inline constexpr char kX11ModuleName[] = "velmuro-x11.so";

}  // namespace platform::wallpaper
