#include "core/bitmap_list.h"

#include <algorithm>
#include <cstring>

#include "platform/prefault.h"

namespace core {

namespace {

// Blocks start small, so that a folder of a few bitmaps costs a page, and
// double up to a size past which a bigger block saves nothing measurable.
constexpr std::size_t kFirstBlockBytes = 4096;
constexpr std::size_t kLargestBlockBytes = 1 << 20;
constexpr std::size_t kStartBytes = sizeof(std::uint32_t);
// From this size on, a block's pages are made ready in one step rather than
// faulting in one by one as names fill it; BENCHMARKS.md ("Notes: where the
// time goes", Folder scan) has the figures that chose it.
constexpr std::size_t kPrefaultedBlockBytes = 256 * 1024;

}  // namespace

BitmapPathList::BitmapPathList() = default;
BitmapPathList::~BitmapPathList() = default;
BitmapPathList::BitmapPathList(BitmapPathList&&) noexcept = default;
BitmapPathList& BitmapPathList::operator=(BitmapPathList&&) noexcept = default;

void BitmapPathList::Reset(std::string prefix) {
  prefix_ = std::move(prefix);
  blocks_.clear();
  count_ = 0;
}

void BitmapPathList::AddBlock(std::size_t atLeast) {
  const std::size_t grown =
      blocks_.empty() ? kFirstBlockBytes : std::min(blocks_.back().capacity * 2, kLargestBlockBytes);
  // A name longer than any block gets one of its own, rounded to whole starts.
  const std::size_t capacity =
      std::max(grown, (atLeast + kStartBytes - 1) / kStartBytes * kStartBytes);
  Block block;
  // Not zeroed: only the bytes that names and starts fill are ever read.
  block.bytes.reset(new char[capacity]);
  if (capacity >= kPrefaultedBlockBytes) platform::PrefaultForWriting(block.bytes.get(), capacity);
  block.capacity = capacity;
  block.firstIndex = count_;
  blocks_.push_back(std::move(block));
}

void BitmapPathList::AddName(std::string_view name) {
  if (blocks_.empty() ||
      blocks_.back().capacity - blocks_.back().used - blocks_.back().count * kStartBytes <
          name.size() + kStartBytes) {
    AddBlock(name.size() + kStartBytes);
  }
  Block& block = blocks_.back();
  // A block is at most max(kLargestBlockBytes, one name) long, so every start
  // fits in 32 bits.
  const auto start = static_cast<std::uint32_t>(block.used);
  if (!name.empty()) std::memcpy(block.bytes.get() + block.used, name.data(), name.size());
  block.used += name.size();
  ++block.count;
  std::memcpy(block.Starts(), &start, kStartBytes);
  ++count_;
}

std::string_view BitmapPathList::Name(std::size_t index) const {
  // The block is the last one whose first name comes at or before `index`.
  const auto after = std::upper_bound(
      blocks_.begin(), blocks_.end(), index,
      [](std::size_t i, const Block& block) { return i < block.firstIndex; });
  const Block& block = *(after - 1);
  // Starts run backwards from the block's end: the first name's is last.
  const std::uint32_t* starts = block.Starts();
  const std::size_t local = index - block.firstIndex;
  const std::size_t begin = starts[block.count - 1 - local];
  const std::size_t end = local + 1 == block.count ? block.used : starts[block.count - 2 - local];
  return std::string_view(block.bytes.get() + begin, end - begin);
}

std::string BitmapPathList::operator[](std::size_t index) const {
  const std::string_view name = Name(index);
  std::string path;
  path.reserve(prefix_.size() + name.size());
  path.append(prefix_).append(name);
  return path;
}

}  // namespace core
