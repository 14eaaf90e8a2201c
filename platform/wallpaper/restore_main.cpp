// velmuro-restore: puts back, at login, the wallpaper last set on a desktop
// that does not keep it (bare X11, sway). It picks nothing new: with nothing
// remembered it does nothing. An autostart entry starts it; window managers
// without autostart support run it from their start-up file.

#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/restore.h"

int main() {
  const auto path = platform::RememberedWallpaper();
  if (!path) return 0;
  // Whatever kept the wallpaper from being set is on standard error already.
  return platform::SetDesktopWallpaper(*path) == platform::WallpaperResult::kApplied ? 0 : 1;
}
