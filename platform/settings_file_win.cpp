#include "platform/settings_file.h"

#include <windows.h>
#include <shlobj.h>

#include <optional>

#include "platform/ini_text.h"

// The file is read and written by the system's profile functions. Given a
// bare name they use the Windows directory, which a standard user cannot
// write (and a 64-bit program gets no write redirection there), so the file
// lives in the user's application-data folder instead. A setup made for the
// old place carries over: while the user has no file of their own, the one
// in the Windows directory is read, and the first write starts from a copy
// of it. That file itself is never written.
//
// The older program wrote that file in the system's ANSI code page, while
// these programs run with UTF-8 as theirs (the manifest): a legacy file that
// is not valid UTF-8 and has no byte-order mark is read, and copied, as
// converted from that code page to UTF-8. Unicode files (UTF-16, which the
// profile functions read by its mark) and UTF-8 files are used as they are.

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

// The code page of programs that are not Unicode, from the system locale:
// GetACP() gives the process's own, UTF-8. 0 when the system names none.
UINT SystemAnsiCodePage() {
  DWORD codePage = 0;
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(wchar_t)) == 0) {
    return 0;
  }
  return codePage;
}

std::optional<std::string> ReadWhole(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[16384];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsUtf8(std::string_view text) {
  return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0) > 0;
}

// `text` from `codePage` to UTF-8; nullopt where the code page cannot read it.
std::optional<std::string> ToUtf8(std::string_view text, UINT codePage) {
  const int size = static_cast<int>(text.size());
  const int wideSize = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (wideSize <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), wideSize);
  const int utf8Size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  if (utf8Size <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(utf8Size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, utf8.data(), utf8Size, nullptr, nullptr);
  return utf8;
}

// The legacy file's text in UTF-8 where it must be converted from the
// system's ANSI code page; nullopt where the file is used as it is (or
// cannot be read: then the profile functions meet it as they would).
std::optional<std::string> ConvertedLegacyText(const std::string& path) {
  const std::optional<std::string> text = ReadWhole(path);
  if (!text || StartsWith(*text, "\xFF\xFE") || StartsWith(*text, "\xFE\xFF") ||
      StartsWith(*text, "\xEF\xBB\xBF") || IsUtf8(*text)) {
    return std::nullopt;
  }
  const UINT codePage = SystemAnsiCodePage();
  if (codePage == 0 || codePage == CP_UTF8) return std::nullopt;
  return ToUtf8(*text, codePage);
}

bool WriteWhole(const std::string& path, std::string_view text) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  return CloseHandle(file) && ok;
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
  const bool ownFile = !perUser.empty() && Exists(perUser);
  if (!ownFile) {
    const std::string legacy = LegacyPath(fileName_);
    if (const std::optional<std::string> converted = legacy.empty() ? std::nullopt : ConvertedLegacyText(legacy)) {
      return ini::FindValue(*converted, section, key).value_or(std::string(defaultValue));
    }
  }
  // The bare name: where the profile functions have always looked for it.
  const std::string& file = ownFile ? perUser : fileName_;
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
  const std::optional<std::string> converted =
      source != target && Exists(source) ? ConvertedLegacyText(source) : std::nullopt;
  if (converted) {
    if (!WriteWhole(temp, *converted)) {
      DeleteFileA(temp.c_str());
      throw failure;
    }
  } else if (Exists(source)) {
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
