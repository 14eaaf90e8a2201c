#pragma once
// The desktop backends behind SetDesktopWallpaper on Linux and other
// freedesktop systems. Each desktop's backend is in a file of its own, all
// declared in backends.h; the list that orders them, with the generic
// fallback last, is in backends_linux.cpp.
//
// Whether a backend applies is a pure function of the environment, so that
// detection can be tested without any desktop running. A backend reads the
// session (its bus, displays, sockets and folders) from the environment it
// is given alone, and the programs it starts get that environment; only the
// record for the next login (remember.h) is kept in this process's own
// configuration folder, and GIO's settings store is the one this process
// has.

#include <span>
#include <string>
#include <vector>

#include "platform/wallpaper/environment.h"
#include "platform/wallpaper/wallpaper.h"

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
  // Where the desktop's own program must be up before it is asked, whether
  // it is; the restore at login, which starts beside that program, waits
  // for it (restore.h). Null where there is nothing to wait for.
  bool (*ready)(const Environment& env) = nullptr;
};

// Every backend, most specific first, the generic fallback last.
std::span<const Backend* const> Backends();

// The backends that apply to `env`, in list order.
std::vector<const Backend*> Detect(const Environment& env);

// SetDesktopWallpaper for the session `env`, trying `candidates` alone, in
// their order: the same checks of the path and the same account of any
// change not made.
WallpaperResult ApplyThrough(const std::string& path, const Environment& env,
                             std::span<const Backend* const> candidates, std::string* reason);

}  // namespace platform::wallpaper
