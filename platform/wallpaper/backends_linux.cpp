#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/diagnostics.h"
#include "platform/paths.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/bitmap_header.h"
#include "platform/wallpaper/wallpaper.h"

namespace platform::wallpaper {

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

namespace {

// One line on standard error, and for the user the same why as a sentence.
WallpaperResult NotChanged(WallpaperResult result, const std::string& why, std::string* reason) {
  SayOnStandardError("the wallpaper was not changed: " + why);
  if (reason != nullptr && result != WallpaperResult::kRefused) {
    *reason = "The wallpaper was not changed: " + why + (why.ends_with('.') ? "" : ".");
  }
  return result;
}

}  // namespace

WallpaperResult ApplyThrough(const std::string& path, const Environment& env,
                             std::span<const Backend* const> candidates, std::string* reason) {
  // A relative path means the program's working folder; the desktops run in
  // folders of their own, and the restore at login in yet another, so every
  // backend is given the same absolute path.
  const std::optional<std::string> absolute = posix::AbsolutePath(path);
  if (!absolute) {
    return NotChanged(WallpaperResult::kFailed,
                      "the current folder cannot be read to complete " + path + " (" + std::strerror(errno) + ")",
                      reason);
  }
  // Settings stores accept any string and would show a blank desktop for a
  // path that is not a picture, so the refusing is done here.
  if (!IsBitmapFile(*absolute)) {
    return NotChanged(WallpaperResult::kRefused, *absolute + " is not a bitmap that a desktop can show", reason);
  }

  if (candidates.empty()) {
    const std::string named = EnvValue(env, "XDG_CURRENT_DESKTOP");
    return NotChanged(WallpaperResult::kUnsupported,
                      "no supported desktop was found: the session names " +
                          (named.empty() ? std::string("no desktop (XDG_CURRENT_DESKTOP is not set)")
                                         : "none that Velmuro knows (XDG_CURRENT_DESKTOP is \"" + named + "\")") +
                          " and has no display (neither DISPLAY nor WAYLAND_DISPLAY is set)",
                      reason);
  }
  std::string reasons;
  for (const Backend* backend : candidates) {
    const Result result = backend->apply(*absolute, env);
    if (result.outcome == Outcome::kApplied) return WallpaperResult::kApplied;
    if (result.outcome == Outcome::kFailed) return NotChanged(WallpaperResult::kFailed, result.reason, reason);
    if (!reasons.empty()) reasons += "; ";
    reasons += result.reason;
  }
  return NotChanged(WallpaperResult::kUnsupported, reasons, reason);
}

}  // namespace platform::wallpaper

namespace platform {

WallpaperResult SetDesktopWallpaper(const std::string& path, std::string* reason) {
  const wallpaper::Environment env = CurrentEnvironment();
  return wallpaper::ApplyThrough(path, env, wallpaper::Detect(env), reason);
}

}  // namespace platform
