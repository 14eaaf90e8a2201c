#pragma once
// The check that a file is a bitmap before any desktop is given its path:
// settings stores take any string and would show a blank desktop for one
// that names no picture.

#include <string>

namespace platform::wallpaper {

// Whether `path` names a regular file (links followed) whose header is a
// Windows or OS/2 bitmap. Reads the header only.
bool IsBitmapFile(const std::string& path);

}  // namespace platform::wallpaper
