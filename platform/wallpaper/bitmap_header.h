#pragma once
// The one reader of bitmap headers. The check that a file is a bitmap before
// any desktop is given its path (settings stores take any string and would
// show a blank desktop for one that names no picture), and the root-window
// setter of bare X11, which streams the rows of some bitmaps straight from
// the file, both read headers through it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::wallpaper {

// The header versions, told apart by the info header's size: 12 for the OS/2
// 1.x core header, 16 and 64 for OS/2 2.x, 40, 52, 56, 108 and 124 for the
// Windows ones.
enum class BitmapVersion { kCore, kOs2, kWindows };

// The compression values a bitmap that passes the checks can have.
enum BitmapCompression : std::uint32_t { kBitmapRgb = 0, kBitmapRle8 = 1, kBitmapRle4 = 2, kBitmapBitFields = 3 };

// What the headers of a bitmap a desktop can show say, once checked against
// each other and the file's size. Colour masks and palette entries are not
// read.
struct BitmapHeader {
  BitmapVersion version = BitmapVersion::kWindows;
  std::uint32_t infoSize = 0;  // bytes of the info header after the 14-byte file header
  std::int64_t width = 0;      // above 0
  std::int64_t height = 0;     // rows, above 0, whichever way they are stored
  bool topDown = false;        // the first row stored is the top one (a negative height)
  std::uint16_t bitCount = 0;  // 1, 4, 8 or 24; also 16 and 32 after a Windows header
  std::uint32_t compression = kBitmapRgb;
  std::uint32_t paletteEntries = 0;     // 0 above 8 bits
  std::uint32_t paletteEntryBytes = 0;  // 3 after the core header, 4 after the others; 0 above 8 bits
  // Where the headers, the colour masks that follow a 40-byte header of a
  // bit-field bitmap, and the palette end.
  std::uint64_t headersEnd = 0;
  std::uint64_t pixelOffset = 0;  // where the file header says the pixels start
  // One row of pixels, padded to whole 32-bit words. Unless the pixels are
  // run-length coded, the file holds `height` such rows from
  // max(pixelOffset, headersEnd) on.
  std::uint64_t rowBytes = 0;
};

// The first bytes of a file that ParseBitmapHeader reads: the file header and
// the info header's fields up to the palette size.
inline constexpr std::size_t kBitmapHeaderBytes = 54;

// The header of a Windows or OS/2 bitmap a desktop can show, read from
// `start`, the first bytes of a file of `fileSize` bytes (up to
// kBitmapHeaderBytes of them; fewer where the file is shorter). Nothing
// unless the header is of a known version, size, depth and compression,
// announces no more than 2^28 pixels, and the file is long enough for the
// headers, the palette and, where the pixels are not run-length coded, every
// row the header announces.
std::optional<BitmapHeader> ParseBitmapHeader(std::span<const std::uint8_t> start, std::uint64_t fileSize);

// The same for the open file `fd`: nothing unless it is a regular file, whose
// size is taken from the descriptor and whose first bytes are read at offset
// 0, leaving the file position where it was.
std::optional<BitmapHeader> ReadBitmapHeader(int fd);

// Whether `path` names a regular file (links followed) with such a header.
// Reads the headers and the file's size only, so a header that lies costs
// nothing.
bool IsBitmapFile(const std::string& path);

}  // namespace platform::wallpaper
