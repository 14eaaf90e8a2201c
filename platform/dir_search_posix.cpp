#include "platform/dir_search.h"

#include <dirent.h>

#include <cerrno>

namespace platform {

const char kPathSeparator = '/';
const char* const kDefaultBitmapFolder = "/usr/share/backgrounds";

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" matches any run of bytes; everything else matches itself, ignoring
// ASCII case. Names are bytes, so nothing here assumes UTF-8.
bool Matches(std::string_view glob, std::string_view name) {
  std::size_t g = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      resume = n;
    } else if (g < glob.size() && LowerAscii(glob[g]) == LowerAscii(name[n])) {
      ++g;
      ++n;
    } else if (star != std::string_view::npos) {
      g = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

}  // namespace

struct DirSearch::State {
  DIR* dir = nullptr;
  std::string glob;
};

DirSearch::DirSearch(const std::string& pattern) : state_(std::make_unique<State>()) {
  // The folder is everything up to and including the last separator, so that
  // "/*.bmp" searches the root and "dir//*.bmp" searches "dir//".
  const std::size_t cut = pattern.rfind(kPathSeparator);
  const std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
  state_->glob = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  state_->dir = opendir(folder.c_str());
}

DirSearch::~DirSearch() {
  if (state_->dir != nullptr) closedir(state_->dir);
}

bool DirSearch::Next(std::string_view& name) {
  if (state_->dir == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(state_->dir);
    if (entry == nullptr) return false;  // the end, or an error: both end the scan
    std::string_view candidate(entry->d_name);
    if (Matches(state_->glob, candidate)) {
      name = candidate;
      return true;
    }
  }
}

}  // namespace platform
