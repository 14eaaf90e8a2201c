#pragma once
// The list of bitmap paths from one folder scan.
//
// Every element is a full path, folder + separator + entry name, in the order
// the names were added; nothing is sorted and duplicates are kept. A scan of a
// large photo folder yields many paths that share one folder, so the folder is
// stored once and the names packed one after another: an element is put
// together when it is read.
//
// The names live in blocks that are never moved once allocated, so a list
// that grows to a million names never holds an old and a new copy of itself
// at once, as a doubling array would while it grows. Each block holds its
// names from the front and, from the back, where each of them starts.
// BENCHMARKS.md ("Folder scan") shows what this saves in time and memory
// against one string per path.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class BitmapPathList {
 public:
  BitmapPathList();
  ~BitmapPathList();
  BitmapPathList(BitmapPathList&&) noexcept;
  BitmapPathList& operator=(BitmapPathList&&) noexcept;

  // Drops every element and starts a new list whose elements all begin with
  // `prefix` (the folder and its separator).
  void Reset(std::string prefix);
  void Clear() { Reset({}); }

  void AddName(std::string_view name);

  std::size_t Count() const { return count_; }
  std::string operator[](std::size_t index) const;

  const std::string& Prefix() const { return prefix_; }
  std::string_view Name(std::size_t index) const;

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;        // name bytes, from the front
    std::size_t firstIndex = 0;  // the index of its first name
    std::size_t count = 0;       // its names; their starts fill the back
    std::uint32_t* Starts() const {
      return reinterpret_cast<std::uint32_t*>(bytes.get() + capacity) - count;
    }
  };
  void AddBlock(std::size_t atLeast);

  std::string prefix_;
  std::vector<Block> blocks_;
  std::size_t count_ = 0;
};

}  // namespace core
