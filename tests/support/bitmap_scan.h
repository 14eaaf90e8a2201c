#pragma once
// Test support: what one scan of a folder finds, as the programs scan it,
// sorted, since the order is the system's.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/bitmap_choice.h"

namespace testsupport {

inline std::vector<std::string> Scan(const std::string& folder) {
  core::BitmapChoice form;
  form.FillBitmapList(folder);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < form.BitmapList.Count(); ++i) paths.push_back(form.BitmapList[i]);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace testsupport
