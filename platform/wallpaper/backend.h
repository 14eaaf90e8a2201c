#pragma once
// The desktop backends behind SetDesktopWallpaper on Linux and other
// freedesktop systems. Each desktop's backends are in a file of their own
// (gnome_linux.cpp holds the GNOME family: GNOME, Cinnamon and MATE); the
// list that orders them, with the generic fallback last, is in
// backends_linux.cpp.
//
// Whether a backend applies is a pure function of the environment, so that
// detection can be tested without any desktop running.

#include <span>
#include <string>
#include <vector>

#include "platform/wallpaper/environment.h"

namespace platform::wallpaper {

enum class Outcome {
  kApplied,
  kUnavailable,  // this desktop's store or service is not there: try the next
  kFailed,       // it is there but refused the change: stop and report
};

struct Result {
  Outcome outcome;
  std::string reason;  // for kUnavailable and kFailed: one line for the user
};

struct Backend {
  const char* name;
  bool (*applies)(const Environment& env);
  // `path` is absolute: SetDesktopWallpaper makes it so before any backend
  // sees it, since the desktops run in other folders than ours.
  Result (*apply)(const std::string& path, const Environment& env);
};

// Every backend, most specific first, the generic fallback last.
std::span<const Backend* const> Backends();

// The backends that apply to `env`, in list order.
std::vector<const Backend*> Detect(const Environment& env);

}  // namespace platform::wallpaper
