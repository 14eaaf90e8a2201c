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

}  // namespace

bool IsBitmapFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  unsigned char header[30] = {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const bool complete = regular && read(fd, header, sizeof header) == sizeof header;
  close(fd);
  if (!complete || header[0] != 'B' || header[1] != 'M') return false;

  // The info header that follows the 14-byte file header tells the bitmap
  // versions apart by its size; planes must be 1 and the depth a real one.
  const std::uint32_t infoSize = Le32(header + 14);
  std::uint16_t planes = 0, depth = 0;
  bool sized = false;
  if (infoSize == 12) {
    sized = Le16(header + 18) != 0 && Le16(header + 20) != 0;
    planes = Le16(header + 22);
    depth = Le16(header + 24);
  } else if (infoSize == 16 || infoSize == 40 || infoSize == 52 || infoSize == 56 ||
             infoSize == 64 || infoSize == 108 || infoSize == 124) {
    sized = static_cast<std::int32_t>(Le32(header + 18)) > 0 && Le32(header + 22) != 0;
    planes = Le16(header + 26);
    depth = Le16(header + 28);
  }
  const bool knownDepth =
      depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return sized && planes == 1 && knownDepth;
}

}  // namespace platform::wallpaper
