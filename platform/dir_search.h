#pragma once
// Directory search: the entries of one folder whose names match a pattern.
//
// A pattern is a folder, the platform's separator, and a name pattern such as
// "*.bmp". What matches is the platform's decision:
//   - POSIX: "*" matches any run of bytes, every other character matches
//     itself ignoring ASCII case; hidden entries, subfolders and symbolic links
//     are returned like plain files; no entry is stat'ed or opened.
//   - Windows: whatever FindFirstFile returns, short-name aliases included.
// Entries come in the directory's own order. The search blocks the caller.
// A search that cannot start (missing or unreadable folder) yields nothing; an
// error in the middle of the scan ends it like the last entry would.

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The separator the platform puts between a folder and an entry name.
extern const char kPathSeparator;

class DirSearch {
 public:
  explicit DirSearch(const std::string& pattern);
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Moves to the next matching entry and returns its name, as the bytes the
  // directory holds. The view stays valid until the next call or destruction.
  // False when there are no more entries, or at the first failure.
  bool Next(std::string_view& name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
