#pragma once
// The list of bitmap paths from one folder scan.
//
// Every element is a full path, folder + separator + entry name, in the order
// the names were added; nothing is sorted and duplicates are kept. A scan of a
// large photo folder yields many paths that share one folder, so the folder is
// stored once and the names packed one after another: an element is put
// together when it is read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class BitmapPathList {
 public:
  // Drops every element and starts a new list whose elements all begin with
  // `prefix` (the folder and its separator).
  void Reset(std::string prefix);
  void Clear() { Reset({}); }

  void AddName(std::string_view name);

  std::size_t Count() const { return ends_.size(); }
  std::string operator[](std::size_t index) const;

  const std::string& Prefix() const { return prefix_; }
  std::string_view Name(std::size_t index) const;

 private:
  std::string prefix_;
  std::string names_;
  std::vector<std::uint64_t> ends_;
};

}  // namespace core
