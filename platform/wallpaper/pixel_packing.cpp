#include "platform/wallpaper/pixel_packing.h"

#include <bit>
#include <cstring>

namespace platform::wallpaper {
namespace {

// The channel's value nearest to an 8-bit one, in its place in the pixel.
std::uint32_t Put(const PixelFormat::Channel& channel, std::uint8_t value) {
  const std::uint32_t top = (1u << channel.bits) - 1;
  return ((value * top + 127) / 255) << channel.shift;
}

// The pixel's bytes in the image's order, read as one native integer: the
// first bitsPerPixel / 8 bytes of it in memory are what the image holds.
std::uint32_t InMemoryOrder(const PixelFormat& format, std::uint32_t pixel) {
  const int bytes = format.bitsPerPixel / 8;
  std::uint8_t laid[4] = {};
  for (int i = 0; i < bytes; ++i) {
    const int shift = format.msbFirst ? 8 * (bytes - 1 - i) : 8 * i;
    laid[i] = static_cast<std::uint8_t>(pixel >> shift);
  }
  std::uint32_t value;
  std::memcpy(&value, laid, sizeof value);
  return value;
}

}  // namespace

int PixelFormat::RowBytes(int width) const {
  const long bits = static_cast<long>(width) * bitsPerPixel;
  return static_cast<int>((bits + scanlinePad - 1) / scanlinePad * scanlinePad / 8);
}

PixelFormat::Channel ChannelOfMask(std::uint32_t mask) { return {std::countr_zero(mask), std::popcount(mask)}; }

// Made fast on purpose: each channel's 256 values are converted once, already
// in the image's byte order, so a pixel is three lookups, an or and a copy of
// its bytes (BENCHMARKS.md, "Whole run on a bare X11 root").
RowPacker::RowPacker(const PixelFormat& format) {
  for (int v = 0; v < 256; ++v) {
    const auto value = static_cast<std::uint8_t>(v);
    red_[v] = InMemoryOrder(format, Put(format.red, value));
    green_[v] = InMemoryOrder(format, Put(format.green, value));
    blue_[v] = InMemoryOrder(format, Put(format.blue, value));
  }
  switch (format.bitsPerPixel / 8) {
    case 1: Choose<1>(); break;
    case 2: Choose<2>(); break;
    case 3: Choose<3>(); break;
    default: Choose<4>(); break;
  }
}

template <int kBytes>
void RowPacker::Choose() {
  packs_ = {&RowPacker::PackRow<kBytes, Layout::kRgb>, &RowPacker::PackRow<kBytes, Layout::kRgba>,
            &RowPacker::PackRow<kBytes, Layout::kBgr>};
}

template <int kBytes, Layout kIn>
void RowPacker::PackRow(const std::uint8_t* in, int width, std::uint8_t* out) const {
  constexpr int kStep = kIn == Layout::kRgba ? 4 : 3;
  constexpr int kRed = kIn == Layout::kBgr ? 2 : 0, kBlue = kIn == Layout::kBgr ? 0 : 2;
  for (int x = 0; x < width; ++x, in += kStep, out += kBytes) {
    unsigned r = in[kRed], g = in[1], b = in[kBlue];
    if constexpr (kIn == Layout::kRgba) {
      const unsigned a = in[3];
      r = r * a / 255, g = g * a / 255, b = b * a / 255;
    }
    const std::uint32_t pixel = red_[r] | green_[g] | blue_[b];
    std::memcpy(out, &pixel, kBytes);
  }
}

}  // namespace platform::wallpaper
