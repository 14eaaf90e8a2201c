#include "core/bitmap_list.h"

namespace core {

void BitmapPathList::Reset(std::string prefix) {
  prefix_ = std::move(prefix);
  names_.clear();
  ends_.clear();
}

void BitmapPathList::AddName(std::string_view name) {
  names_.append(name);
  ends_.push_back(names_.size());
}

std::string_view BitmapPathList::Name(std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(names_).substr(begin, ends_[index] - begin);
}

std::string BitmapPathList::operator[](std::size_t index) const {
  const std::string_view name = Name(index);
  std::string path;
  path.reserve(prefix_.size() + name.size());
  path.append(prefix_).append(name);
  return path;
}

}  // namespace core
