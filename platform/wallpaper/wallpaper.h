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

// Applies `path`; a relative one is taken from the working folder. Never
// shows anything. Every change not made leaves one line on standard error
// saying why, a refused path too, so that a log tells why nothing happened.
// For kUnsupported and kFailed, `reason` (where given) receives the same why
// as a sentence for the user, such as "The wallpaper was not changed: no
// supported desktop was found: ...".
//  - Linux: the path is made absolute before any desktop sees it, and where
//    the working folder cannot be read, as when it was removed, the change
//    fails; where no desktop keeps the wallpaper, it is recorded for
//    velmuro-restore at the next login.
//  - Windows: the system checks the file and keeps the wallpaper in the
//    user's profile; a path it refuses is kRefused, never kUnsupported or
//    kFailed, so `reason` is never set.
WallpaperResult SetDesktopWallpaper(const std::string& path, std::string* reason = nullptr);

}  // namespace platform
