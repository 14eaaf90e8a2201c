#pragma once
// Bitmap choice: scanning a folder for bitmaps, picking one at random and
// making it the wallpaper. Both programs' main forms are built on
// BitmapChoice; what an empty list means is for each program to say.

#include <cstdint>
#include <optional>
#include <string>

#include "core/bitmap_list.h"

namespace core {

using MillisecondClock = std::uint32_t (*)();

class BitmapChoice {
 public:
  // The folder last scanned.
  std::string Folder;
  // Full paths of the bitmaps found by the last scan.
  BitmapPathList BitmapList;

  // Clears BitmapList and fills it with every entry of `folder` whose name
  // matches "*.bmp", as folder + separator + name. The folder is used exactly
  // as given: a trailing separator is doubled, blanks are kept. A folder that
  // cannot be searched leaves the list empty.
  void FillBitmapList(const std::string& folder);

  // Makes `path` the wallpaper. Returns nothing when it was taken, and when
  // the system refused the path (no bitmap), which leaves the old wallpaper
  // and is for the log alone. When no desktop could take the change, for a
  // reason the user can fix (no supported desktop, its settings store out of
  // reach), returns that reason as a sentence for the user, for each program
  // to tell in its own way.
  [[nodiscard]] std::optional<std::string> SetWallpaper(const std::string& path);
};

// One element of `list`, at random. The generator is reseeded from `clock`
// (milliseconds of the day) before every pick. Requires list.Count() >= 1.
std::string PickBitmap(const BitmapPathList& list, MillisecondClock clock);
std::string PickBitmap(const BitmapPathList& list);

}  // namespace core
