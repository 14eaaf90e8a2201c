#pragma once
// Pixel packing for the root-window setter of bare X11: rows of a picture,
// 8 bits a channel, turned into the pixels of an X image of the root
// window's depth and visual. The format is given as plain numbers, read from
// the server by the setter.

#include <array>
#include <cstdint>

namespace platform::wallpaper {

// How one pixel is laid out in the server's images of the root depth: a
// direct-colour visual, whose pixel values are the colours.
struct PixelFormat {
  int bitsPerPixel = 0;   // 8, 16, 24 or 32
  int scanlinePad = 0;    // rows are padded to a multiple of this many bits
  bool msbFirst = false;  // the image's bytes: most significant first
  struct Channel {
    int shift = 0, bits = 0;  // where the colour sits in a pixel value
  } red, green, blue;

  // The bytes of one image row `width` pixels wide, padding included.
  int RowBytes(int width) const;
};

// The channel a visual's mask (contiguous ones) describes.
PixelFormat::Channel ChannelOfMask(std::uint32_t mask);

// How the bytes of one picture row are laid out: gdk-pixbuf's two, and a
// 24-bit bitmap's.
enum class Layout { kRgb, kRgba, kBgr };

// Turns picture rows into the server's pixels. Each 8-bit value becomes the
// nearest of the channel's values; where there is transparency the picture
// is shown over black, the colour of the uncovered root.
class RowPacker {
 public:
  explicit RowPacker(const PixelFormat& format);
  // Writes the first `width` pixels of `in` to `out`, bitsPerPixel / 8 bytes
  // each, in the image's byte order; the row's padding is left as it was.
  void operator()(const std::uint8_t* in, Layout layout, int width, std::uint8_t* out) const {
    (this->*packs_[static_cast<int>(layout)])(in, width, out);
  }

 private:
  using Pack = void (RowPacker::*)(const std::uint8_t*, int, std::uint8_t*) const;
  template <int kBytes>
  void Choose();
  template <int kBytes, Layout kIn>
  void PackRow(const std::uint8_t* in, int width, std::uint8_t* out) const;

  std::array<std::uint32_t, 256> red_, green_, blue_;
  std::array<Pack, 3> packs_;
};

}  // namespace platform::wallpaper
