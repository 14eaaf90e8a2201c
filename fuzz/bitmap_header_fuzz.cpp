// libFuzzer target for the bitmap header reader: whatever a file holds, a
// header it accepts describes a picture that the file really bears out, so
// that no reader of the pixels goes past the file's end or allocates for
// more than 2^28 pixels.
//
// An input is the whole file. Built with the sanitize preset.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/wallpaper/bitmap_header.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "bitmap header: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::wallpaper;
  const std::span<const std::uint8_t> file(data, size);
  const auto header = ParseBitmapHeader(file.first(std::min(size, kBitmapHeaderBytes)), size);
  if (!header) return 0;

  Check(header->width > 0 && header->height > 0, "a picture without pixels was accepted");
  Check(header->width * header->height <= (std::int64_t{1} << 28), "more than 2^28 pixels were accepted");
  const std::uint64_t bits = static_cast<std::uint64_t>(header->width) * header->bitCount;
  Check(header->rowBytes == (bits + 31) / 32 * 4, "the row size is not the padded one");
  Check(header->headersEnd <= size, "headers past the file's end were accepted");
  const bool runLength = header->compression == kBitmapRle8 || header->compression == kBitmapRle4;
  if (!runLength) {
    const std::uint64_t start = std::max(header->pixelOffset, header->headersEnd);
    Check(start <= size && header->rowBytes * static_cast<std::uint64_t>(header->height) <= size - start,
          "rows past the file's end were accepted");
  }
  Check(header->bitCount > 8 || header->paletteEntries > 0, "a palette picture without a palette was accepted");
  return 0;
}
