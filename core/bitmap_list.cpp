#include "core/bitmap_list.h"

#include <algorithm>
#include <cstring>

namespace core {

namespace {

// Blocks start small, so that a folder of a few bitmaps costs a few pages, and
// double up to a size past which a bigger block saves nothing measurable.
constexpr std::size_t kFirstBlockBytes = 4096;
constexpr std::size_t kLargestBlockBytes = 1 << 20;

}  // namespace

BitmapPathList::BitmapPathList() = default;
BitmapPathList::~BitmapPathList() = default;
BitmapPathList::BitmapPathList(BitmapPathList&&) noexcept = default;
BitmapPathList& BitmapPathList::operator=(BitmapPathList&&) noexcept = default;

void BitmapPathList::Reset(std::string prefix) {
  prefix_ = std::move(prefix);
  blocks_.clear();
  starts_.clear();
  count_ = 0;
}

void BitmapPathList::AddBlock(std::size_t atLeast) {
  const std::size_t grown =
      blocks_.empty() ? kFirstBlockBytes : std::min(blocks_.back().capacity * 2, kLargestBlockBytes);
  Block block;
  block.capacity = std::max(grown, atLeast);
  // Not zeroed: only the bytes that names fill are ever touched or read.
  block.bytes.reset(new char[block.capacity]);
  block.firstIndex = count_;
  blocks_.push_back(std::move(block));
}

void BitmapPathList::AddName(std::string_view name) {
  if (count_ % kStartsPerChunk == 0) {
    starts_.emplace_back(new std::uint32_t[kStartsPerChunk]);
  }
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < name.size()) {
    AddBlock(name.size());
  }
  Block& block = blocks_.back();
  // A block holds at most max(kLargestBlockBytes, one name) bytes, so every
  // start fits in 32 bits.
  StartOf(count_) = static_cast<std::uint32_t>(block.used);
  if (!name.empty()) std::memcpy(block.bytes.get() + block.used, name.data(), name.size());
  block.used += name.size();
  ++count_;
}

std::string_view BitmapPathList::Name(std::size_t index) const {
  // The block is the last one whose first name comes at or before `index`.
  const auto after = std::upper_bound(
      blocks_.begin(), blocks_.end(), index,
      [](std::size_t i, const Block& block) { return i < block.firstIndex; });
  const Block& block = *(after - 1);
  const bool lastInBlock =
      index + 1 == count_ || (after != blocks_.end() && index + 1 == after->firstIndex);
  const std::size_t begin = StartOf(index);
  const std::size_t end = lastInBlock ? block.used : StartOf(index + 1);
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
