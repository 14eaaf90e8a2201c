#pragma once
// Wallpaper: makes a picture the current user's desktop wallpaper, recorded
// so that it is still in force after the user logs off and on again. The
// placement (tiled, centred, stretched...) stays as the user had it.

#include <string>

namespace platform {

enum class WallpaperResult {
  kApplied,      // the desktop took the path
  kRefused,      // not a regular file holding a bitmap: nothing was changed
  kUnsupported,  // no way to set the wallpaper of this session was found
  kFailed,       // the desktop's settings store could not be written
};

// Applies `path`; a relative one is taken from the working folder (on Linux
// it is made absolute before any desktop sees it, and where that folder
// cannot be read, as when it was removed, the change fails). Never shows
// anything. Every change not made leaves one line on standard error saying
// why, a refused path too, so that a log tells why nothing happened. For
// kUnsupported and kFailed, `reason` (where given) receives the same why as a
// sentence for the user, such as "The wallpaper was not changed: no supported
// desktop was found: ...".
WallpaperResult SetDesktopWallpaper(const std::string& path, std::string* reason = nullptr);

}  // namespace platform
