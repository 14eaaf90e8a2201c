#pragma once
// The check that a file is a bitmap before any desktop is given its path:
// settings stores take any string and would show a blank desktop for one
// that names no picture.

#include <string>

namespace platform::wallpaper {

// Whether `path` names a regular file (links followed) that is a Windows or
// OS/2 bitmap a desktop can show: a header of a known version, size, depth
// and compression, a file long enough for the headers, the palette and, where
// the pixels are not run-length coded, every row the header announces, and
// no more than 2^28 pixels. Reads the headers and the file's size only, so a
// header that lies costs nothing.
bool IsBitmapFile(const std::string& path);

}  // namespace platform::wallpaper
