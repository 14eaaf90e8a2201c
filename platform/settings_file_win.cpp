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

// Where the profile functions put a bare name: the Windows directory.
std::string LegacyPath(const std::string& fileName) {
  char windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(windows) + "\\" + fileName;
}

// Held by one process at a time, machine-wide within the session; released
// when the holder ends, however it ends.
class ScopedMutex {
 public:
  explicit ScopedMutex(const std::string& name) : mutex_(CreateMutexA(nullptr, FALSE, name.c_str())) {
    if (mutex_ != nullptr) WaitForSingleObject(mutex_, INFINITE);
  }
  ~ScopedMutex() {
    if (mutex_ == nullptr) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  ScopedMutex(const ScopedMutex&) = delete;
  ScopedMutex& operator=(const ScopedMutex&) = delete;

 private:
  HANDLE mutex_;
};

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

  const std::string target = PerUserPath(fileName_, true);
  if (target.empty()) throw failure;

  // Runs that write at once take turns: each one's change starts from the
  // file as the one before left it.
  const ScopedMutex turn("Local\\Velmuro.settings." + fileName_);

  // The profile functions write a copy beside the file, which then replaces
  // it in one step: a failed or killed write leaves the old file whole.
  const std::string temp = target + ".tmp";
  DeleteFileA(temp.c_str());
  std::string source = target;
  if (!Exists(source)) source = LegacyPath(fileName_);
  if (Exists(source)) {
    if (!CopyFileA(source.c_str(), temp.c_str(), FALSE)) throw failure;
    // A read-only file in the Windows directory still gives a writable
    // copy; whether a read-only file of the user's own may be replaced is
    // left to the system.
    SetFileAttributesA(temp.c_str(), GetFileAttributesA(temp.c_str()) & ~FILE_ATTRIBUTE_READONLY);
  }

  const std::string sectionText(section), keyText(key), stored = ini::QuoteIfNeeded(value);
  // ReplaceFile keeps the old file's attributes and permissions.
  const bool written =
      WritePrivateProfileStringA(sectionText.c_str(), keyText.c_str(), stored.c_str(),
                                 temp.c_str()) &&
      (Exists(target) ? ReplaceFileA(target.c_str(), temp.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                      : MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH));
  if (!written) {
    DeleteFileA(temp.c_str());
    throw failure;
  }
}

}  // namespace platform
