#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/posix_util.h"
#include "platform/wallpaper.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/bitmap_header.h"

namespace platform::wallpaper {

// Defined one per desktop, in <desktop>_linux.cpp.
extern const Backend kCinnamonBackend;
extern const Backend kMateBackend;
extern const Backend kGnomeBackend;
extern const Backend kKdeBackend;
extern const Backend kXfceBackend;
extern const Backend kLxqtBackend;
extern const Backend kLxdeBackend;
extern const Backend kSwayBackend;
extern const Backend kHyprpaperBackend;
extern const Backend kWaylandBackend;
extern const Backend kX11Backend;

namespace {

// Most specific first: a session that names several desktops (Budgie:GNOME)
// is served by the first backend that recognises one of them.
const std::array<const Backend*, 11> kBackends = {
    &kCinnamonBackend, &kMateBackend, &kGnomeBackend, &kKdeBackend, &kXfceBackend,
    &kLxqtBackend,     &kLxdeBackend, &kSwayBackend,
    // Other Wayland compositors: Hyprland's own daemon where it answers,
    // otherwise a background program Velmuro starts.
    &kHyprpaperBackend, &kWaylandBackend,
    &kX11Backend,  // the generic root-window setter, last
};

}  // namespace

std::span<const Backend* const> Backends() { return kBackends; }

std::vector<const Backend*> Detect(const Environment& env) {
  std::vector<const Backend*> found;
  for (const Backend* backend : Backends()) {
    if (backend->applies(env)) found.push_back(backend);
  }
  return found;
}

}  // namespace platform::wallpaper

namespace platform {

WallpaperResult SetDesktopWallpaper(const std::string& path) {
  using namespace wallpaper;
  // A relative path means the program's working folder; the desktops run in
  // folders of their own, and the restore at login in yet another, so every
  // backend is given the same absolute path.
  const std::optional<std::string> absolute = posix::AbsolutePath(path);
  if (!absolute) {
    std::fprintf(stderr,
                 "Velmuro: the wallpaper was not changed: the current folder cannot be read to "
                 "complete %s (%s)\n",
                 path.c_str(), std::strerror(errno));
    return WallpaperResult::kFailed;
  }
  // Settings stores accept any string and would show a blank desktop for a
  // path that is not a picture, so the refusing is done here.
  if (!IsBitmapFile(*absolute)) return WallpaperResult::kRefused;

  const Environment env = CurrentEnvironment();
  const std::vector<const Backend*> candidates = Detect(env);
  if (candidates.empty()) {
    std::fprintf(stderr,
                 "Velmuro: the wallpaper was not changed: no supported desktop was found "
                 "(XDG_CURRENT_DESKTOP is \"%s\")\n",
                 EnvValue(env, "XDG_CURRENT_DESKTOP").c_str());
    return WallpaperResult::kUnsupported;
  }
  std::string reasons;
  for (const Backend* backend : candidates) {
    const Result result = backend->apply(*absolute, env);
    if (result.outcome == Outcome::kApplied) return WallpaperResult::kApplied;
    if (result.outcome == Outcome::kFailed) {
      std::fprintf(stderr, "Velmuro: the wallpaper was not changed: %s\n", result.reason.c_str());
      return WallpaperResult::kFailed;
    }
    if (!reasons.empty()) reasons += "; ";
    reasons += result.reason;
  }
  std::fprintf(stderr, "Velmuro: the wallpaper was not changed: %s\n", reasons.c_str());
  return WallpaperResult::kUnsupported;
}

}  // namespace platform
