#pragma once
// Test support: what a screen shows, read by tools that know nothing of
// Velmuro: an X root window through xwd, a Wayland output through grim's
// PPM. Both become 8-bit R, G, B pixels, row by row from the top left.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/process.h"
#include "tests/support/test_bitmap.h"

namespace testsupport {

struct Screenshot {
  int width = 0, height = 0;
  std::string rgb;    // 3 bytes a pixel
  std::string error;  // why there is no picture, where there is none

  bool ok() const { return error.empty() && width > 0 && height > 0; }
  // The pixel at (x, y); rgb(-1,-1,-1) outside the picture.
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    if (i + 2 >= rgb.size()) return {};
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};

// A binary PPM (P6) of 8-bit channels, as grim writes with "-t ppm".
inline Screenshot ReadPpm(std::string_view bytes) {
  Screenshot shot;
  std::size_t at = 0;
  auto token = [&] {
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\t' ||
                                 bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    const std::size_t start = at;
    while (at < bytes.size() && bytes[at] != ' ' && bytes[at] != '\n' && bytes[at] != '\r' && bytes[at] != '\t') ++at;
    return std::string(bytes.substr(start, at - start));
  };
  const std::string magic = token(), width = token(), height = token(), max = token();
  ++at;  // the one blank before the pixels
  if (magic != "P6" || max != "255" || width.empty() || height.empty() ||
      width.find_first_not_of("0123456789") != std::string::npos ||
      height.find_first_not_of("0123456789") != std::string::npos) {
    shot.error = "not an 8-bit binary PPM: " + std::string(bytes.substr(0, 40));
    return shot;
  }
  shot.width = std::stoi(width);
  shot.height = std::stoi(height);
  const std::size_t size = 3ull * shot.width * shot.height;
  if (at > bytes.size() || bytes.size() - at < size) {
    shot.error = "a PPM cut short";
    return shot;
  }
  shot.rgb = std::string(bytes.substr(at, size));
  return shot;
}

// An X window dump (xwd): a big-endian header and colour map, then the
// pixels in the server's byte order. Direct-colour pixels are read through
// their masks, palette pixels through the colour map.
inline Screenshot ReadXwd(std::string_view bytes) {
  Screenshot shot;
  auto card32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  auto card16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                      static_cast<unsigned char>(bytes[at + 1]));
  };
  if (bytes.size() < 100) {
    shot.error = "no window dump (" + std::to_string(bytes.size()) + " bytes)";
    return shot;
  }
  enum Field { kHeaderSize, kVersion, kFormat, kDepth, kWidth, kHeight, kXOffset, kByteOrder, kBitmapUnit,
               kBitOrder, kBitmapPad, kBitsPerPixel, kBytesPerLine, kVisualClass, kRedMask, kGreenMask,
               kBlueMask, kBitsPerRgb, kColormapEntries, kColours };
  auto field = [&](Field f) { return card32(4 * static_cast<std::size_t>(f)); };
  const std::uint32_t bitsPerPixel = field(kBitsPerPixel), perLine = field(kBytesPerLine);
  const std::uint64_t colours = field(kColours);
  const std::uint64_t pixels = std::uint64_t{field(kHeaderSize)} + 12 * colours;
  if (field(kVersion) != 7 || field(kFormat) != 2 /* ZPixmap */ || bitsPerPixel % 8 != 0 || bitsPerPixel == 0 ||
      bitsPerPixel > 32 || field(kWidth) == 0 || field(kHeight) == 0 || field(kWidth) > 65535 ||
      field(kHeight) > 65535 || std::uint64_t{perLine} * field(kHeight) > bytes.size() ||
      pixels + std::uint64_t{perLine} * field(kHeight) > bytes.size()) {
    shot.error = "a window dump this reader does not take";
    return shot;
  }
  shot.width = static_cast<int>(field(kWidth));
  shot.height = static_cast<int>(field(kHeight));
  const bool msbFirst = field(kByteOrder) == 1;
  const bool palette = field(kVisualClass) < 4;  // not TrueColor or DirectColor
  const std::uint32_t masks[3] = {field(kRedMask), field(kGreenMask), field(kBlueMask)};
  auto channel = [](std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const std::uint32_t max = mask >> shift;
    const std::uint32_t value = (pixel & mask) >> shift;
    return static_cast<int>((std::uint64_t{value} * 255 + max / 2) / max);
  };
  std::map<std::uint32_t, Rgb> map;  // the colour map, for palette pixels
  for (std::uint64_t c = 0; palette && c < colours; ++c) {
    const std::size_t entry = field(kHeaderSize) + 12 * c;
    map[card32(entry)] = {static_cast<int>(card16(entry + 4) >> 8), static_cast<int>(card16(entry + 6) >> 8),
                          static_cast<int>(card16(entry + 8) >> 8)};
  }
  const std::size_t step = bitsPerPixel / 8;
  shot.rgb.resize(3ull * shot.width * shot.height);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::size_t at = pixels + std::size_t{perLine} * y + step * x;
      std::uint32_t pixel = 0;
      for (std::size_t i = 0; i < step; ++i) {
        const std::uint32_t byte = static_cast<unsigned char>(bytes[at + i]);
        pixel |= msbFirst ? byte << (8 * (step - 1 - i)) : byte << (8 * i);
      }
      Rgb colour;
      if (palette) {
        const auto found = map.find(pixel);
        if (found != map.end()) colour = found->second;
      } else {
        colour = {channel(pixel, masks[0]), channel(pixel, masks[1]), channel(pixel, masks[2])};
      }
      const std::size_t to = (static_cast<std::size_t>(y) * shot.width + x) * 3;
      shot.rgb[to] = static_cast<char>(colour.r);
      shot.rgb[to + 1] = static_cast<char>(colour.g);
      shot.rgb[to + 2] = static_cast<char>(colour.b);
    }
  }
  return shot;
}

// The root window of X display `display`, through xwd.
inline Screenshot GrabX(const std::string& display) {
  const Ran xwd = Run({"xwd", "-root", "-silent", "-display", display});
  if (xwd.status != 0) {
    Screenshot none;
    none.error = "xwd failed: " + xwd.err;
    return none;
  }
  return ReadXwd(xwd.out);
}

}  // namespace testsupport
