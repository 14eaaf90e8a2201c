#pragma once
// Settings file: one INI file named by a bare file name, read and written one
// key at a time with the semantics of the classic profile functions:
//   - section and key names match ignoring ASCII case;
//   - a missing or unreadable file (a folder, or one too large for memory),
//     section or key reads as the default;
//   - a key present with an empty value reads as the empty string;
//   - blanks around key and value are ignored, and one pair of matching
//     surrounding quotes is removed from a value;
//   - writing creates the file, the section or the key where missing and
//     replaces the value in place otherwise; every other byte stays as it was.
//
// Where a bare name lives is the platform's rule (POSIX: $XDG_CONFIG_HOME,
// by default ~/.config; Windows: the user's %APPDATA%, and while the user has
// no file there, the one of that name in the Windows directory is read and
// copied by the first write). Constructing the object only records the name:
// the file is touched by the reads and writes alone.

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Raised by WriteString when the file cannot be written. The message is
// "Unable to write to " followed by the file name exactly as given.
class SettingsWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  // The full path the bare name resolves to on this platform.
  std::string FullPath() const;

  // The whole value, however long; blanks and one pair of quotes stripped.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;

  // Changes the file as a whole or not at all: a failed or killed write
  // leaves the previous file intact. Values that would not read back
  // unchanged (surrounding blanks or quotes) are written quoted. Runs that
  // write at once take turns. A file the user made read-only is not
  // written. How links and permissions are kept is the platform's
  // (settings_file_posix.cpp, settings_file_win.cpp). Throws
  // SettingsWriteError when the file is not written, also for a value
  // holding a line feed and for a file too large for memory.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string fileName_;
};

}  // namespace platform
