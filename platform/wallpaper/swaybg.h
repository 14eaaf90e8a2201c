#pragma once
// swaybg, the background program of sway and of the other Wayland
// compositors that keep no wallpaper of their own: which of them run, and
// the placement they show, read from their command lines in /proc.

#include <functional>
#include <string>
#include <vector>

#include "platform/environment_variables.h"

namespace platform::wallpaper {

struct SwaybgProcess {
  long pid = 0;
  unsigned long long startTime = 0;  // with the pid, names this process for good
  std::vector<std::string> arguments;
  Environment environment;  // the one it started with
};

// The running swaybg processes of user `uid` for which `belongs` holds, in no
// particular order.
std::vector<SwaybgProcess> RunningSwaybg(unsigned uid, const std::function<bool(const SwaybgProcess&)>& belongs);

// The placement the newest of `running` shows (the one being replaced may
// still be there): that of its "*" output, otherwise its first output's,
// lower-cased; "fill", swaybg's own default, when there is none (a solid
// colour) or no swaybg runs.
std::string SwaybgPlacement(const std::vector<SwaybgProcess>& running);

}  // namespace platform::wallpaper
