#include "platform/dir_search.h"

#include <windows.h>

namespace platform {

const char kPathSeparator = '\\';

// FindFirstFileA returns hidden and system entries and subfolders as well as
// files: it filters on the name alone, which is what the scan asks for.
// Names come in the active code page, which the programs' manifest makes
// UTF-8, so that no name comes back with "?" in it.
struct DirSearch::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA entry{};
  bool entryPending = false;  // the first entry, returned by FindFirstFileA
};

DirSearch::DirSearch(const std::string& pattern) : state_(std::make_unique<State>()) {
  state_->handle = FindFirstFileA(pattern.c_str(), &state_->entry);
  state_->entryPending = state_->handle != INVALID_HANDLE_VALUE;
}

DirSearch::~DirSearch() {
  if (state_->handle != INVALID_HANDLE_VALUE) FindClose(state_->handle);
}

bool DirSearch::Next(std::string_view& name) {
  if (state_->handle == INVALID_HANDLE_VALUE) return false;
  if (state_->entryPending) {
    state_->entryPending = false;
  } else if (!FindNextFileA(state_->handle, &state_->entry)) {
    return false;  // the end, or an error: both end the scan
  }
  name = state_->entry.cFileName;
  return true;
}

}  // namespace platform
