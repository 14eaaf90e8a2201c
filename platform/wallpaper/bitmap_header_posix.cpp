#include "platform/wallpaper/bitmap_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace platform::wallpaper {
namespace {

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// No wallpaper comes near this: an 8K screen is 2^25 pixels, three of them
// side by side under 2^27. Decoders make 4 bytes of every pixel, so a header
// that announces more (a run-length file can announce any size in a few
// bytes) would cost the desktop, or the root-window setter, over a gigabyte
// and many seconds before the picture could be refused.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

constexpr std::uint32_t kFileHeaderSize = 14;

// Compression values of the Windows headers.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// The first bytes of the file: the file header and as much of the info
// header as the checks read (its fields up to the palette size).
constexpr std::size_t kHeaderBytes = kFileHeaderSize + 40;

}  // namespace

bool IsBitmapFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  unsigned char header[kHeaderBytes] = {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t got = regular ? read(fd, header, sizeof header) : -1;
  close(fd);
  if (got < static_cast<ssize_t>(kFileHeaderSize + 4) || header[0] != 'B' || header[1] != 'M') return false;
  const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);

  // The info header that follows the file header tells the bitmap versions
  // apart by its size: 12 for the OS/2 1.x core header, 16 and 64 for OS/2
  // 2.x, 40 and the Windows versions 52, 56, 108 and 124 after it.
  const std::uint32_t infoSize = Le32(header + 14);
  const bool core = infoSize == 12;
  const bool os2 = infoSize == 16 || infoSize == 64;
  if (!core && !os2 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 &&
      infoSize != 124) {
    return false;
  }
  const std::uint64_t needed = kFileHeaderSize + infoSize < kHeaderBytes ? kFileHeaderSize + infoSize : kHeaderBytes;
  if (fileSize < kFileHeaderSize + infoSize || static_cast<std::uint64_t>(got) < needed) return false;

  std::int64_t width = 0, height = 0;
  std::uint16_t planes = 0, depth = 0;
  std::uint32_t compression = kRgb, colours = 0;
  if (core) {
    width = Le16(header + 18);
    height = Le16(header + 20);
    planes = Le16(header + 22);
    depth = Le16(header + 24);
  } else {
    width = static_cast<std::int32_t>(Le32(header + 18));
    height = static_cast<std::int32_t>(Le32(header + 22));
    planes = Le16(header + 26);
    depth = Le16(header + 28);
    // The 16-byte OS/2 header ends before these fields: no compression, a
    // whole palette.
    if (infoSize >= 40) {
      compression = Le32(header + 30);
      colours = Le32(header + 46);
    }
  }

  // A negative height stores the rows top-down, which run-length files
  // cannot do; the OS/2 headers use 3 and 4 for Huffman and 24-bit RLE,
  // which no desktop reads. JPEG and PNG inside a bitmap are for printers.
  const bool topDown = height < 0;
  const std::uint64_t rows = static_cast<std::uint64_t>(topDown ? -height : height);
  bool known = false;
  switch (compression) {
    case kRgb:
      known = depth == 1 || depth == 4 || depth == 8 || depth == 24 ||
              (!core && !os2 && (depth == 16 || depth == 32));
      break;
    case kRle8:
      known = depth == 8 && !topDown;
      break;
    case kRle4:
      known = depth == 4 && !topDown;
      break;
    case kBitFields:
      known = !os2 && (depth == 16 || depth == 32);
      break;
    default:
      break;
  }
  if (!known || planes != 1 || width <= 0 || rows == 0 ||
      static_cast<std::uint64_t>(width) * rows > kMaxPixels) {
    return false;
  }

  // What lies before the pixels: the headers, the colour masks that follow a
  // 40-byte header of a bit-field bitmap, and the palette (3 bytes an entry
  // after the core header, 4 after the others; all 2^depth entries unless
  // the header names fewer).
  std::uint64_t headers = kFileHeaderSize + infoSize;
  if (infoSize == 40 && compression == kBitFields) headers += 12;
  if (depth <= 8) {
    const std::uint64_t full = std::uint64_t{1} << depth;
    if (colours > full) return false;
    headers += (colours != 0 ? colours : full) * (core ? 3 : 4);
  }
  // The pixels start where the file header says, and never inside the
  // headers, whichever of the two a decoder believes.
  const std::uint64_t offset = Le32(header + 10);
  const std::uint64_t pixelsStart = offset > headers ? offset : headers;
  if (compression == kRle8 || compression == kRle4) return fileSize >= pixelsStart;

  // Rows are padded to whole 32-bit words.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * depth + 31) / 32 * 4;
  return fileSize >= pixelsStart + rowBytes * rows;
}

}  // namespace platform::wallpaper
