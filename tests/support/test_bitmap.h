#pragma once
// Test support: writes small but complete 24-bit bitmaps, filled with one
// colour, so that tests can hand the wallpaper layer real pictures.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

inline void WriteBitmap(const std::string& path, int width = 4, int height = 4,
                        std::uint8_t red = 0x20, std::uint8_t green = 0x80, std::uint8_t blue = 0xE0) {
  const int rowBytes = (width * 3 + 3) & ~3;
  const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes * height);
  std::vector<std::uint8_t> data;
  auto put16 = [&](std::uint32_t v) { data.push_back(v & 0xFF); data.push_back((v >> 8) & 0xFF); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  data.push_back('B');
  data.push_back('M');
  put32(54 + pixelBytes);
  put32(0);
  put32(54);
  put32(40);
  put32(static_cast<std::uint32_t>(width));
  put32(static_cast<std::uint32_t>(height));
  put16(1);
  put16(24);
  put32(0);
  put32(pixelBytes);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      data.push_back(blue);
      data.push_back(green);
      data.push_back(red);
    }
    for (int pad = width * 3; pad < rowBytes; ++pad) data.push_back(0);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
}

}  // namespace testsupport
