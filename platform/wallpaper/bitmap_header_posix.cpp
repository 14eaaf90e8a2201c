#include "platform/wallpaper/bitmap_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace platform::wallpaper {
namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// No wallpaper comes near this: an 8K screen is 2^25 pixels, three of them
// side by side under 2^27. Decoders make 4 bytes of every pixel, so a header
// that announces more (a run-length file can announce any size in a few
// bytes) would cost the desktop, or the root-window setter, over a gigabyte
// and many seconds before the picture could be refused.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

constexpr std::uint32_t kFileHeaderSize = 14;

static_assert(kBitmapHeaderBytes == kFileHeaderSize + 40);

std::optional<BitmapVersion> VersionOf(std::uint32_t infoSize) {
  switch (infoSize) {
    case 12: return BitmapVersion::kCore;
    case 16: case 64: return BitmapVersion::kOs2;
    case 40: case 52: case 56: case 108: case 124: return BitmapVersion::kWindows;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<BitmapHeader> ParseBitmapHeader(std::span<const std::uint8_t> start, std::uint64_t fileSize) {
  const std::uint8_t* header = start.data();
  if (start.size() < kFileHeaderSize + 4 || header[0] != 'B' || header[1] != 'M') return std::nullopt;

  BitmapHeader h;
  h.infoSize = Le32(header + 14);
  const std::optional<BitmapVersion> version = VersionOf(h.infoSize);
  if (!version) return std::nullopt;
  h.version = *version;
  const bool core = h.version == BitmapVersion::kCore;
  const bool os2 = h.version == BitmapVersion::kOs2;
  const std::uint64_t needed = std::min<std::uint64_t>(kFileHeaderSize + std::uint64_t{h.infoSize}, kBitmapHeaderBytes);
  if (fileSize < kFileHeaderSize + std::uint64_t{h.infoSize} || start.size() < needed) return std::nullopt;

  std::int64_t height = 0;
  std::uint16_t planes = 0;
  std::uint32_t colours = 0;
  if (core) {
    h.width = Le16(header + 18);
    height = Le16(header + 20);
    planes = Le16(header + 22);
    h.bitCount = Le16(header + 24);
  } else {
    h.width = static_cast<std::int32_t>(Le32(header + 18));
    height = static_cast<std::int32_t>(Le32(header + 22));
    planes = Le16(header + 26);
    h.bitCount = Le16(header + 28);
    // The 16-byte OS/2 header ends before these fields: no compression, a
    // whole palette.
    if (h.infoSize >= 40) {
      h.compression = Le32(header + 30);
      colours = Le32(header + 46);
    }
  }

  // A negative height stores the rows top-down, which run-length files
  // cannot do; the OS/2 headers use 3 and 4 for Huffman and 24-bit RLE,
  // which no desktop reads. JPEG and PNG inside a bitmap are for printers.
  h.topDown = height < 0;
  h.height = h.topDown ? -height : height;
  const std::uint16_t depth = h.bitCount;
  bool known = false;
  switch (h.compression) {
    case kBitmapRgb:
      known = depth == 1 || depth == 4 || depth == 8 || depth == 24 || (!core && !os2 && (depth == 16 || depth == 32));
      break;
    case kBitmapRle8:
      known = depth == 8 && !h.topDown;
      break;
    case kBitmapRle4:
      known = depth == 4 && !h.topDown;
      break;
    case kBitmapBitFields:
      known = !os2 && (depth == 16 || depth == 32);
      break;
    default:
      break;
  }
  const auto rows = static_cast<std::uint64_t>(h.height);
  if (!known || planes != 1 || h.width <= 0 || rows == 0 || static_cast<std::uint64_t>(h.width) * rows > kMaxPixels) {
    return std::nullopt;
  }

  // What lies before the pixels: the headers, the colour masks that follow a
  // 40-byte header of a bit-field bitmap, and the palette (3 bytes an entry
  // after the core header, 4 after the others; all 2^depth entries unless
  // the header names fewer).
  h.headersEnd = kFileHeaderSize + std::uint64_t{h.infoSize};
  if (h.infoSize == 40 && h.compression == kBitmapBitFields) h.headersEnd += 12;
  if (depth <= 8) {
    const std::uint32_t full = std::uint32_t{1} << depth;
    if (colours > full) return std::nullopt;
    h.paletteEntries = colours != 0 ? colours : full;
    h.paletteEntryBytes = core ? 3 : 4;
    h.headersEnd += std::uint64_t{h.paletteEntries} * h.paletteEntryBytes;
  }
  // The pixels start where the file header says, and never inside the
  // headers, whichever of the two a decoder believes.
  h.pixelOffset = Le32(header + 10);
  const std::uint64_t pixelsStart = std::max(h.pixelOffset, h.headersEnd);
  // Rows are padded to whole 32-bit words.
  h.rowBytes = (static_cast<std::uint64_t>(h.width) * depth + 31) / 32 * 4;
  const bool runLength = h.compression == kBitmapRle8 || h.compression == kBitmapRle4;
  if (fileSize < pixelsStart + (runLength ? 0 : h.rowBytes * rows)) return std::nullopt;
  return h;
}

std::optional<BitmapHeader> ReadBitmapHeader(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::uint8_t start[kBitmapHeaderBytes];
  const ssize_t got = pread(fd, start, sizeof start, 0);
  if (got < 0) return std::nullopt;
  return ParseBitmapHeader({start, static_cast<std::size_t>(got)}, static_cast<std::uint64_t>(info.st_size));
}

bool IsBitmapFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool bitmap = ReadBitmapHeader(fd).has_value();
  close(fd);
  return bitmap;
}

}  // namespace platform::wallpaper
