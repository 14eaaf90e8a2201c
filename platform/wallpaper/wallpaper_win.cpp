#include "platform/wallpaper/wallpaper.h"

#include <windows.h>

#include <string>

#include "platform/diagnostics.h"

namespace platform {

// SPIF_UPDATEINIFILE alone records the wallpaper in the user's profile; no
// settings change is broadcast to other windows. The system checks the file
// itself and keeps the old wallpaper when it refuses one: a failed call is a
// refusal, so it is never kUnsupported or kFailed and `reason` stays as it is.
WallpaperResult SetDesktopWallpaper(const std::string& path, std::string*) {
  const BOOL applied = SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0,
                                             const_cast<char*>(path.c_str()), SPIF_UPDATEINIFILE);
  if (applied) return WallpaperResult::kApplied;
  // The line the header promises for a change not made, as on Linux.
  SayOnStandardError("the wallpaper was not changed: the system refused " + path + " (error " +
                     std::to_string(GetLastError()) + ")");
  return WallpaperResult::kRefused;
}

}  // namespace platform
