// velmuro-restore: puts back, at login, the wallpaper last set on a desktop
// that does not keep it (bare X11, sway). It picks nothing new: with nothing
// remembered it does nothing. An autostart entry starts it; window managers
// without autostart support run it from their start-up file.

#include <cstdio>

#include "platform/wallpaper.h"
#include "platform/wallpaper/restore.h"

int main() {
  const auto path = platform::RememberedWallpaper();
  if (!path) return 0;
  switch (platform::SetDesktopWallpaper(*path)) {
    case platform::WallpaperResult::kApplied:
      return 0;
    case platform::WallpaperResult::kRefused:
      std::fprintf(stderr, "velmuro-restore: %s is no longer a bitmap; the wallpaper stays as it is\n",
                   path->c_str());
      return 1;
    default:
      return 1;  // the reason is on standard error already
  }
}
