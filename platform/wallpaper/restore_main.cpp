// velmuro-restore: puts back, at login, the wallpaper last set on a desktop
// that does not keep it (bare X11, sway, other Wayland compositors, LXQt
// where its settings name no placement). It picks nothing new: with nothing
// recorded it does nothing, and on a desktop that keeps its own wallpaper
// it leaves that one. A login entry starts it; window managers without
// autostart support run it from their start-up file.

#include "platform/diagnostics.h"
#include "platform/wallpaper/restore.h"

int main() {
  platform::SetProgramName("velmuro-restore");
  // Whatever kept the wallpaper from being set is on standard error already.
  const platform::WallpaperResult result =
      platform::wallpaper::RestoreWallpaper(platform::wallpaper::CurrentEnvironment());
  return result == platform::WallpaperResult::kApplied ? 0 : 1;
}
