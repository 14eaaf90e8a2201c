#include "platform/settings_file.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/ini_text.h"

// The file is read and written by the system's profile functions. Given a
// bare name they use the Windows directory, which a standard user cannot
// write (and a 64-bit program gets no write redirection there), so the file
// lives in the user's application-data folder instead. A setup made for the
// old place carries over: while the user has no file of their own, the one
// in the Windows directory is read, and the first write starts from a copy
// of it. That file itself is never written.

namespace platform {

namespace {

// The user's application-data folder + the name; empty when the system
// names no such folder. `create` makes the folder where it is missing.
std::string PerUserPath(const std::string& fileName, bool create) {
  char folder[MAX_PATH] = {};
  const int which = CSIDL_APPDATA | (create ? CSIDL_FLAG_CREATE : 0);
  if (FAILED(SHGetFolderPathA(nullptr, which, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  std::string path = folder;
  if (path.empty()) return {};
  if (path.back() != '\\') path += '\\';
  return path + fileName;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::FullPath() const { return PerUserPath(fileName_, false); }

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const std::string perUser = FullPath();
  // The bare name: where the profile functions have always looked for it.
  const std::string& file = !perUser.empty() && Exists(perUser) ? perUser : fileName_;
  const std::string sectionText(section), keyText(key), defaultText(defaultValue);

  // A value that fills the buffer comes back cut at its end: grow the buffer
  // until the whole value fits.
  std::string value(1024, '\0');
  for (;;) {
    const DWORD length = GetPrivateProfileStringA(
        sectionText.c_str(), keyText.c_str(), defaultText.c_str(), value.data(),
        static_cast<DWORD>(value.size()), file.c_str());
    if (length + 1 < value.size() || value.size() >= (1u << 30)) {
      value.resize(length);
      return value;
    }
    value.resize(value.size() * 2);
  }
}

void TIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) {
  const SettingsWriteError failure("Unable to write to " + fileName_);
  // The profile functions would store a line break as it is, and a later
  // read would see two lines.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) throw failure;

  const std::string perUser = PerUserPath(fileName_, true);
  if (perUser.empty()) throw failure;
  if (!Exists(perUser)) {
    char windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      const std::string legacy = std::string(windows) + "\\" + fileName_;
      if (Exists(legacy)) CopyFileA(legacy.c_str(), perUser.c_str(), TRUE);
    }
  }

  const std::string sectionText(section), keyText(key), stored = ini::QuoteIfNeeded(value);
  if (!WritePrivateProfileStringA(sectionText.c_str(), keyText.c_str(), stored.c_str(),
                                  perUser.c_str())) {
    throw failure;
  }
}

}  // namespace platform
