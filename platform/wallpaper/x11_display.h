#pragma once
// The layout of a session's X display, for the desktops that keep a picture
// per monitor and workspace (LXDE's pcmanfm, XFCE's xfdesktop): read by the
// module velmuro-x11.so (x11_module.h), which is loaded only when this is
// asked, within the module's deadline.

#include <string>
#include <vector>

#include "platform/wallpaper/backend.h"

namespace platform::wallpaper {

struct DisplayLayout {
  // Each monitor's output name, in the server's order (x11_module.h); ""
  // for a monitor made without an output.
  std::vector<std::string> monitors;
  // _NET_NUMBER_OF_DESKTOPS; 0 where the window manager sets none.
  int workspaces = 0;
};

// The layout of the display DISPLAY names in `env`. kApplied with `layout`
// filled; kUnavailable where DISPLAY is unset or its display does not
// answer, and kFailed where the module cannot be loaded, each with a reason
// that names DISPLAY and `desktopManager`, the program that needs it
// ("DISPLAY is not set, and pcmanfm, the desktop manager, needs it...").
Result DescribeDisplay(const Environment& env, const std::string& desktopManager, DisplayLayout& layout);

// The function `symbol` of the module velmuro-x11.so (x11_module.h), which
// this loads; null where the module or the function cannot be loaded, with
// a reason for the user in `failure`.
void* X11ModuleFunction(const char* symbol, std::string& failure);

// The reason DescribeDisplay gives where DISPLAY is unset.
std::string DisplayNotSet(const std::string& desktopManager);

}  // namespace platform::wallpaper
