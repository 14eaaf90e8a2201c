// The one bitmap-header reader: what it reports of a header, from bytes and
// from an open file. Which whole files IsBitmapFile accepts is tested with
// the other desktop-facing checks in wallpaper_test.cpp; here the fields the
// root-window setter relies on, and the lies that only bytes and a size can
// tell (a read cut short, a size that disagrees with the header).

#include "platform/wallpaper/bitmap_header.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/home.h"
#include "tests/support/test_bitmap.h"

namespace {

using platform::wallpaper::BitmapHeader;
using platform::wallpaper::BitmapVersion;
using platform::wallpaper::kBitmapHeaderBytes;
using platform::wallpaper::ParseBitmapHeader;
using platform::wallpaper::ReadBitmapHeader;

// The first bytes of a bitmap, field by field. After a header shorter than
// 40 bytes the Windows fields are written anyway, where palette bytes of a
// real file would be, to show that they are not read.
struct Fields {
  char magic[2] = {'B', 'M'};
  std::uint32_t offset = 54;
  std::uint32_t infoSize = 40;
  std::int64_t width = 3, height = 2;  // 16 bits each in the core header
  std::uint16_t planes = 1, depth = 24;
  std::uint32_t compression = 0, colours = 0;
};

std::vector<std::uint8_t> Start(const Fields& f) {
  std::vector<std::uint8_t> out(kBitmapHeaderBytes, 0x55);
  auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  out[0] = f.magic[0], out[1] = f.magic[1];
  put(2, 0, 4);  // the file size, which no reader trusts
  put(6, 0, 4);
  put(10, f.offset, 4);
  put(14, f.infoSize, 4);
  if (f.infoSize == 12) {
    put(18, static_cast<std::uint64_t>(f.width), 2);
    put(20, static_cast<std::uint64_t>(f.height), 2);
    put(22, f.planes, 2);
    put(24, f.depth, 2);
  } else {
    put(18, static_cast<std::uint64_t>(f.width), 4);
    put(22, static_cast<std::uint64_t>(f.height), 4);
    put(26, f.planes, 2);
    put(28, f.depth, 2);
    put(30, f.compression, 4);
    put(46, f.colours, 4);
  }
  return out;
}

std::string Describe(const std::optional<BitmapHeader>& h) {
  if (!h) return "refused";
  const char* version = h->version == BitmapVersion::kCore  ? "core"
                        : h->version == BitmapVersion::kOs2 ? "OS/2"
                                                            : "Windows";
  char text[300];
  std::snprintf(text, sizeof text,
                "%s %u: %lldx%lld %s, %u bits, compression %u, palette %u x %u, headers end %llu, "
                "pixels at %llu, rows of %llu",
                version, h->infoSize, static_cast<long long>(h->width), static_cast<long long>(h->height),
                h->topDown ? "top-down" : "bottom-up", unsigned{h->bitCount}, h->compression, h->paletteEntries,
                h->paletteEntryBytes, static_cast<unsigned long long>(h->headersEnd),
                static_cast<unsigned long long>(h->pixelOffset), static_cast<unsigned long long>(h->rowBytes));
  return text;
}

// Every case gives the first bytes (all 54 unless cut) and the file's size;
// by default just long enough for what the expected header announces, and
// then one byte less must be refused.
TEST(BitmapHeader, ReportsWhatTheHeadersSayAndRefusesWhatTheFileDoesNotBearOut) {
  struct Case {
    const char* name;
    Fields fields;
    std::optional<BitmapHeader> expected;
    std::optional<std::uint64_t> fileSize = {};
    std::size_t bytesRead = kBitmapHeaderBytes;
  };
  using V = BitmapVersion;
  const Case cases[] = {
      {"24 bits, rows padded to 32-bit words",
       {},
       BitmapHeader{V::kWindows, 40, 3, 2, false, 24, 0, 0, 0, 54, 54, 12}},
      {"top-down", {.height = -2}, BitmapHeader{V::kWindows, 40, 3, 2, true, 24, 0, 0, 0, 54, 54, 12}},
      {"OS/2 core header: 16-bit sizes, a 3-byte palette",
       {.offset = 26 + 768, .infoSize = 12, .width = 640, .height = 480, .depth = 8},
       BitmapHeader{V::kCore, 12, 640, 480, false, 8, 0, 256, 3, 26 + 768, 26 + 768, 640}},
      {"OS/2 core header: sizes are unsigned 16 bits, so 65535 rows are not top-down",
       {.offset = 32, .infoSize = 12, .width = 4096, .height = 65535, .depth = 1},
       BitmapHeader{V::kCore, 12, 4096, 65535, false, 1, 0, 2, 3, 32, 32, 512}},
      {"OS/2 core header read whole: 26 bytes",
       {.offset = 26, .infoSize = 12, .width = 1, .height = 1},
       BitmapHeader{V::kCore, 12, 1, 1, false, 24, 0, 0, 0, 26, 26, 4},
       {},
       26},
      {"OS/2 core header cut at 25 bytes", {.offset = 26, .infoSize = 12}, std::nullopt, 1000, 25},
      {"OS/2 2.x 16-byte header: what follows is palette, not compression or a colour count",
       {.offset = 30 + 1024, .infoSize = 16, .depth = 8, .compression = 1, .colours = 16},
       BitmapHeader{V::kOs2, 16, 3, 2, false, 8, 0, 256, 4, 30 + 1024, 30 + 1024, 4}},
      {"OS/2 2.x 64-byte header names its colours",
       {.offset = 98, .infoSize = 64, .depth = 4, .colours = 5},
       BitmapHeader{V::kOs2, 64, 3, 2, false, 4, 0, 5, 4, 98, 98, 4}},
      {"bit fields after a 40-byte header: 12 bytes of masks",
       {.offset = 66, .depth = 16, .compression = 3},
       BitmapHeader{V::kWindows, 40, 3, 2, false, 16, 3, 0, 0, 66, 66, 8}},
      {"bit fields in a version 4 header: the masks are inside it",
       {.offset = 122, .infoSize = 108, .depth = 32, .compression = 3},
       BitmapHeader{V::kWindows, 108, 3, 2, false, 32, 3, 0, 0, 122, 122, 12}},
      {"pixel offset inside the headers: reported as the file says",
       {.offset = 20},
       BitmapHeader{V::kWindows, 40, 3, 2, false, 24, 0, 0, 0, 54, 20, 12}},
      {"a gap before the pixels",
       {.offset = 1000},
       BitmapHeader{V::kWindows, 40, 3, 2, false, 24, 0, 0, 0, 54, 1000, 12}},
      {"run-length: the file need not hold what the rows unpack to",
       {.offset = 1078, .width = 16384, .height = 16384, .depth = 8, .compression = 1},
       BitmapHeader{V::kWindows, 40, 16384, 16384, false, 8, 1, 256, 4, 1078, 1078, 16384}},

      // Sizes that lie.
      {"a version 5 header longer than the file", {.offset = 138, .infoSize = 124}, std::nullopt, 137},
      {"a pixel offset past the end", {.offset = 0xFFFF'FFFF}, std::nullopt, 54 + 24},
      {"a 40-byte header read only to 53 bytes", {}, std::nullopt, 1 << 20, 53},
      {"the file header and the header size alone", {}, std::nullopt, 1 << 20, 18},
      {"17 bytes", {}, std::nullopt, 1 << 20, 17},
      {"more colours than 4 bits hold", {.offset = 122, .depth = 4, .colours = 17}, std::nullopt, 1 << 20},
      // Dimensions no wallpaper has.
      {"run-length, 16384x16385: past 2^28 pixels",
       {.width = 16384, .height = 16385, .depth = 8, .compression = 1},
       std::nullopt,
       1 << 20},
      {"65536x65536: the product overflows 32 bits", {.width = 65536, .height = 65536, .depth = 1}, std::nullopt,
       std::uint64_t{1} << 40},
      {"width 2^31-1", {.width = 0x7FFF'FFFF, .height = 1, .depth = 1}, std::nullopt, std::uint64_t{1} << 40},
      {"height -2^31", {.height = -0x8000'0000LL}, std::nullopt, std::uint64_t{1} << 40},
      {"width -3", {.width = -3}, std::nullopt, 1 << 20},
      {"top-down run-length", {.height = -2, .depth = 8, .compression = 1}, std::nullopt, 1 << 20},
      // Headers of no known version, and no bitmap at all.
      {"header size 0", {.infoSize = 0}, std::nullopt, 1 << 20},
      {"header size 11", {.infoSize = 11}, std::nullopt, 1 << 20},
      {"header size 41", {.infoSize = 41}, std::nullopt, 1 << 20},
      {"header size 2^32-1", {.infoSize = 0xFFFF'FFFF}, std::nullopt, std::uint64_t{1} << 40},
      {"an OS/2 bitmap array", {.magic = {'B', 'A'}}, std::nullopt, 1 << 20},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> start = Start(c.fields);
    std::uint64_t fileSize = 0;
    if (c.fileSize) {
      fileSize = *c.fileSize;
    } else {
      ASSERT_TRUE(c.expected) << c.name << ": a refused case names its file's size";
      const BitmapHeader& e = *c.expected;
      const bool runLength = e.compression == 1 || e.compression == 2;
      fileSize = std::max(e.pixelOffset, e.headersEnd) + (runLength ? 0 : e.rowBytes * e.height);
      // Not a byte less.
      EXPECT_EQ(Describe(ParseBitmapHeader({start.data(), c.bytesRead}, fileSize - 1)), "refused") << c.name;
    }
    EXPECT_EQ(Describe(ParseBitmapHeader({start.data(), c.bytesRead}, fileSize)), Describe(c.expected)) << c.name;
  }
}

// The open-file form: the file's size from the descriptor, the bytes from
// offset 0 whatever the position, and no bitmap from anything but a regular
// file.
TEST(BitmapHeader, ReadsAnOpenRegularFileWithoutMovingIt) {
  const testsupport::TempDir folder("velmuro-bitmap-header");
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.path() + "/core.bmp";
  // A whole 1x1 core-header bitmap: 30 bytes, fewer than a full header read.
  std::vector<std::uint8_t> bytes = Start({.offset = 26, .infoSize = 12, .width = 1, .height = 1});
  bytes.resize(26);
  bytes.insert(bytes.end(), {0x10, 0x20, 0x30, 0x00});
  testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  std::error_code error;
  ASSERT_EQ(std::filesystem::file_size(path, error), bytes.size()) << error.message();

  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
  EXPECT_EQ(Describe(ReadBitmapHeader(fd)), Describe(ParseBitmapHeader(bytes, bytes.size())));
  EXPECT_NE(Describe(ReadBitmapHeader(fd)), "refused");
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
  close(fd);
  // The size is the file's, not the header's: one byte fewer and the row is missing.
  ASSERT_EQ(truncate(path.c_str(), 29), 0);
  const int shorter = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(Describe(ReadBitmapHeader(shorter)), "refused");
  close(shorter);

  // The same bytes through a pipe, and a folder.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(Describe(ReadBitmapHeader(pipeEnds[0])), "refused");
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  const int directory = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(Describe(ReadBitmapHeader(directory)), "refused");
  close(directory);
  EXPECT_EQ(Describe(ReadBitmapHeader(-1)), "refused");
}

}  // namespace
