#pragma once
// Test support: bitmap files, written byte by byte: pictures of one colour
// or painted pixel by pixel, and headers made field by field for the tests
// that make them lie. Plain C++, for the Windows tests as well.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace testsupport {

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}
inline bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The fields of a bitmap's headers, each of which a test may set to a lie.
struct BitmapFields {
  std::uint32_t infoSize = 40;          // 12: the OS/2 core header
  std::int64_t width = 4, height = 4;   // 16 bits each in the core header; a negative height is top-down
  std::uint32_t planes = 1, depth = 24;
  std::uint32_t compression = 0, colours = 0;
  std::uint32_t imageSize = 0;          // which decoders do not trust either
  std::optional<std::uint32_t> offset = {};  // of the pixels; by default where the headers end
  std::optional<std::uint64_t> pixels = {};  // bytes after the offset; by default what the rows need
  std::uint64_t cut = 0;                     // bytes taken off the end
  std::uint64_t extra = 0;                   // bytes added at the end
};

// A bitmap file with the headers `b` tells (with bit-field masks and a
// palette where they belong) and `rows`, the pixels as stored, or filler
// bytes where there are none.
inline std::string BitmapBytes(const BitmapFields& b, std::string_view rows = {}) {
  const bool core = b.infoSize == 12;
  std::uint64_t headers = 14 + std::uint64_t{b.infoSize};
  if (b.infoSize == 40 && b.compression == 3) headers += 12;
  if (b.depth <= 8) headers += (b.colours != 0 ? b.colours : 1u << b.depth) * (core ? 3 : 4);
  const std::uint64_t offset = b.offset.value_or(static_cast<std::uint32_t>(headers));
  const std::uint64_t height = static_cast<std::uint64_t>(b.height < 0 ? -b.height : b.height);
  const std::uint64_t pixels = !rows.empty() ? rows.size()
                                             : b.pixels.value_or((static_cast<std::uint64_t>(b.width) * b.depth + 31) /
                                                                 32 * 4 * height);
  std::string out;
  auto put16 = [&](std::uint64_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::uint64_t v) {
    put16(v & 0xFFFF);
    put16((v >> 16) & 0xFFFF);
  };
  out += "BM";
  put32(offset + pixels);
  put32(0);
  put32(offset);
  std::string info;
  std::swap(out, info);
  put32(b.infoSize);
  if (core) {
    put16(static_cast<std::uint64_t>(b.width));
    put16(static_cast<std::uint64_t>(b.height));
    put16(b.planes);
    put16(b.depth);
  } else {
    put32(static_cast<std::uint64_t>(b.width));
    put32(static_cast<std::uint64_t>(b.height));
    put16(b.planes);
    put16(b.depth);
    put32(b.compression);
    put32(b.imageSize);
    put32(2835);  // 72 dpi, both ways
    put32(2835);
    put32(b.colours);
    put32(0);
    out.resize(std::clamp<std::uint64_t>(b.infoSize, 4, 4096), '\0');
  }
  std::swap(out, info);
  out += info;
  if (out.size() < offset) out.resize(std::min<std::uint64_t>(offset, 1 << 20), '\x55');
  if (!rows.empty()) {
    out += rows;
  } else {
    out.append(pixels, '\x7f');
  }
  out.append(b.extra, '\x7f');
  out.resize(out.size() - std::min<std::uint64_t>(b.cut, out.size()));
  return out;
}

// A 24-bit bitmap whose pixel at (x, y), counted from the top, is
// paint(x, y); stored bottom row first, as most are, or top row first.
template <typename Paint>
std::string PaintedBitmap(int width, int height, Paint paint, bool topDown = false) {
  const int rowBytes = (width * 3 + 3) & ~3;
  std::string rows;
  rows.reserve(static_cast<std::size_t>(rowBytes) * height);
  for (int i = 0; i < height; ++i) {
    const int y = topDown ? i : height - 1 - i;
    for (int x = 0; x < width; ++x) {
      const Rgb c = paint(x, y);
      rows += static_cast<char>(c.b);
      rows += static_cast<char>(c.g);
      rows += static_cast<char>(c.r);
    }
    rows.append(static_cast<std::size_t>(rowBytes - width * 3), '\0');
  }
  return BitmapBytes({.width = width,
                      .height = topDown ? -height : height,
                      .imageSize = static_cast<std::uint32_t>(rows.size())},
                     rows);
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <typename Paint>
void WriteBitmap(const std::string& path, int width, int height, Paint paint, bool topDown = false) {
  WriteFile(path, PaintedBitmap(width, height, paint, topDown));
}

// A small but complete 24-bit bitmap of one colour.
inline void WriteBitmap(const std::string& path, int width = 4, int height = 4, std::uint8_t red = 0x20,
                        std::uint8_t green = 0x80, std::uint8_t blue = 0xE0) {
  const Rgb colour{red, green, blue};
  WriteBitmap(path, width, height, [&](int, int) { return colour; });
}

}  // namespace testsupport
