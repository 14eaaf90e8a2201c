#pragma once
// The X11 code of the wallpaper backends is a module of its own,
// velmuro-x11.so, which is loaded only once a backend needs it: its
// libraries (xcb and its extensions, gdk-pixbuf and the image decoders that
// come with it) would otherwise be loaded by every run on every desktop,
// for nothing. These are the functions the module exports, with C linkage
// so that they are found by name: the root-window setter of bare X11, and
// the layout of a display (x11_display.h) for the desktops that keep a
// picture per monitor and workspace.
//
// Every exchange with the X server has a deadline: a display that does not
// answer (a silent or full socket, a server that stopped) ends the call with
// kX11Unavailable instead of holding it.

namespace platform::wallpaper {

enum X11Outcome : int { kX11Applied = 0, kX11Unavailable = 1, kX11Failed = 2 };

// How long connecting to the display, and its answer to the first request,
// may take.
inline constexpr int kX11DeadlineSeconds = 5;

// Makes the picture at `path` (absolute) the background of the root window
// of `display`, scaled to cover each monitor, in a pixmap that outlives the
// process and that the root-pixmap atoms name. Remembers nothing. On
// kX11Unavailable (no such display, or it does not answer) and kX11Failed,
// `*reason` is one line for the user, allocated with malloc for the caller
// to free.
using X11SetRoot = int (*)(const char* path, const char* display, char** reason);
inline constexpr char kX11SetRootSymbol[] = "velmuro_x11_set_root";

// The monitors of `display`: the RandR 1.5 monitors in the order the server
// lists them (the primary first), the whole screen as one where RandR is
// older or missing; and the workspaces the window manager announces. GTK 3
// (xfdesktop) numbers those with an output in this order; GTK 2 (pcmanfm)
// numbers them all, from left to right.
// On kX11Applied, `*monitors` holds each monitor's output name followed by
// a line feed ("" for a monitor made without an output), and `*workspaces`
// is _NET_NUMBER_OF_DESKTOPS on the root window, 0 where it is not set; on
// the other outcomes `*reason` says why. Strings are allocated with malloc
// for the caller to free.
using X11DescribeDisplay = int (*)(const char* display, char** monitors, int* workspaces, char** reason);
inline constexpr char kX11DescribeDisplaySymbol[] = "velmuro_x11_describe_display";

inline constexpr char kX11ModuleName[] = "velmuro-x11.so";

}  // namespace platform::wallpaper
