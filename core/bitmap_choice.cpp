#include "core/bitmap_choice.h"

#include "core/random.h"
#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/wallpaper/wallpaper.h"

namespace core {

void BitmapChoice::FillBitmapList(const std::string& folder) {
  std::string prefix = folder;
  prefix += platform::kPathSeparator;
  BitmapList.Reset(prefix);

  platform::DirSearch search(prefix + "*.bmp");
  std::string_view name;
  while (search.Next(name)) {
    if (name != "." && name != "..") BitmapList.AddName(name);
  }
}

std::optional<std::string> BitmapChoice::SetWallpaper(const std::string& path) {
  std::string reason;
  switch (platform::SetDesktopWallpaper(path, &reason)) {
    case platform::WallpaperResult::kApplied:
    case platform::WallpaperResult::kRefused:
      return std::nullopt;
    case platform::WallpaperResult::kUnsupported:
    case platform::WallpaperResult::kFailed:
      break;
  }
  return reason;
}

std::string PickBitmap(const BitmapPathList& list, MillisecondClock clock) {
  Randomize(clock());
  return list[RandomBelow(static_cast<std::uint32_t>(list.Count()))];
}

std::string PickBitmap(const BitmapPathList& list) {
  return PickBitmap(list, platform::UtcMillisecondOfDay);
}

}  // namespace core
