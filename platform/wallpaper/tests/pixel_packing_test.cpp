// Pixel packing of the bare-X11 root setter, for formats that the Xvfb tests
// cannot all reach (byte orders, 3-byte and 1-byte pixels): every expected
// byte is written out by hand.

#include "platform/wallpaper/pixel_packing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::wallpaper::ChannelOfMask;
using platform::wallpaper::Layout;
using platform::wallpaper::PixelFormat;
using platform::wallpaper::RowPacker;

PixelFormat Format(int bitsPerPixel, bool msbFirst, std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  PixelFormat format;
  format.bitsPerPixel = bitsPerPixel;
  format.scanlinePad = 32;
  format.msbFirst = msbFirst;
  format.red = ChannelOfMask(red);
  format.green = ChannelOfMask(green);
  format.blue = ChannelOfMask(blue);
  return format;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Three pixels, given in each layout the packer reads: orange, mid grey and
// sky blue; the RGBA row makes the first opaque, the second half and the
// third fully transparent (shown over black).
TEST(PixelPacking, EachFormatGetsTheNearestColoursInItsByteOrder) {
  const std::vector<std::uint8_t> rgb = {0xff, 0x80, 0x00, 0x80, 0x80, 0x80, 0x40, 0xa0, 0xff};
  const std::vector<std::uint8_t> bgr = {0x00, 0x80, 0xff, 0x80, 0x80, 0x80, 0xff, 0xa0, 0x40};
  const std::vector<std::uint8_t> rgba = {0xff, 0x80, 0x00, 0xff, 0xff, 0xff, 0xff, 0x80, 0x40, 0xa0, 0xff, 0x00};
  struct Case {
    const char* name;
    PixelFormat format;
    const char* fromRgb;   // also what the BGR row gives
    const char* fromRgba;
  };
  const Case cases[] = {
      {"depth 24 in 32 bits, least significant byte first", Format(32, false, 0xff0000, 0xff00, 0xff),
       "00 80 ff 00 80 80 80 00 ff a0 40 00", "00 80 ff 00 80 80 80 00 00 00 00 00"},
      {"depth 24 in 32 bits, most significant byte first", Format(32, true, 0xff0000, 0xff00, 0xff),
       "00 ff 80 00 00 80 80 80 00 40 a0 ff", "00 ff 80 00 00 80 80 80 00 00 00 00"},
      {"depth 24 in 3 bytes, least significant first", Format(24, false, 0xff0000, 0xff00, 0xff),
       "00 80 ff 80 80 80 ff a0 40", "00 80 ff 80 80 80 00 00 00"},
      {"depth 24 in 3 bytes, most significant first", Format(24, true, 0xff0000, 0xff00, 0xff),
       "ff 80 00 80 80 80 40 a0 ff", "ff 80 00 80 80 80 00 00 00"},
      {"red and blue swapped in the masks", Format(32, false, 0xff, 0xff00, 0xff0000),
       "ff 80 00 00 80 80 80 00 40 a0 ff 00", "ff 80 00 00 80 80 80 00 00 00 00 00"},
      // 5-6-5: orange 31,32,0 = f800|0400; grey 16,32,16 = 8000|0400|0010;
      // sky 8,40,31 = 4000|0500|001f.
      {"depth 16, 5-6-5, least significant first", Format(16, false, 0xf800, 0x07e0, 0x001f),
       "00 fc 10 84 1f 45", "00 fc 10 84 00 00"},
      {"depth 16, 5-6-5, most significant first", Format(16, true, 0xf800, 0x07e0, 0x001f),
       "fc 00 84 10 45 1f", "fc 00 84 10 00 00"},
      // 5-5-5: orange 31,16,0 = 7c00|0200; grey 16,16,16 = 4000|0200|0010;
      // sky 8,19,31 = 2000|0260|001f.
      {"depth 15, 5-5-5 in 16 bits", Format(16, false, 0x7c00, 0x03e0, 0x001f), "00 7e 10 42 7f 22",
       "00 7e 10 42 00 00"},
      // 10-10-10: orange 1023,514,0 = 3ff00000|00080800; grey 514 each =
      // 20200000|00080800|00000202; sky 257,642,1023 = 10100000|000a0800|000003ff.
      {"depth 30, 10-10-10 in 32 bits", Format(32, false, 0x3ff00000, 0x000ffc00, 0x000003ff),
       "00 08 f8 3f 02 0a 28 20 ff 0b 1a 10", "00 08 f8 3f 02 0a 28 20 00 00 00 00"},
      // 3-3-2: orange 7,4,0 = e0|10; grey 4,4,2 = 80|10|02; sky 2,4,3 = 40|10|03.
      {"depth 8, 3-3-2 in one byte", Format(8, false, 0xe0, 0x1c, 0x03), "f0 92 53", "f0 92 00"},
  };
  for (const Case& c : cases) {
    const RowPacker pack(c.format);
    const std::size_t bytes = 3 * static_cast<std::size_t>(c.format.bitsPerPixel / 8);
    struct Input {
      const std::vector<std::uint8_t>& row;
      Layout layout;
      const char* expected;
    };
    for (const Input& in : {Input{rgb, Layout::kRgb, c.fromRgb}, Input{bgr, Layout::kBgr, c.fromRgb},
                            Input{rgba, Layout::kRgba, c.fromRgba}}) {
      // The row's padding, after the pixels, is left as it was.
      std::vector<std::uint8_t> out(bytes + 4, 0xee);
      pack(in.row.data(), in.layout, 3, out.data());
      EXPECT_EQ(Hex(out), std::string(in.expected) + " ee ee ee ee")
          << c.name << ", layout " << static_cast<int>(in.layout);
    }
  }
}

TEST(PixelPacking, RowsArePaddedToTheScanlineUnit) {
  struct Case {
    int bitsPerPixel, scanlinePad, width, rowBytes;
  };
  for (const Case& c : {Case{32, 32, 3, 12}, Case{24, 32, 3, 12}, Case{24, 32, 4, 12}, Case{24, 8, 3, 9},
                        Case{16, 32, 3, 8}, Case{16, 16, 3, 6}, Case{8, 32, 5, 8}, Case{8, 8, 5, 5},
                        Case{32, 32, 1920, 7680}}) {
    PixelFormat format;
    format.bitsPerPixel = c.bitsPerPixel;
    format.scanlinePad = c.scanlinePad;
    EXPECT_EQ(format.RowBytes(c.width), c.rowBytes)
        << c.bitsPerPixel << " bits, padded to " << c.scanlinePad << ", " << c.width << " wide";
  }
}

}  // namespace
