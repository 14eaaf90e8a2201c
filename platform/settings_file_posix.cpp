#include "platform/settings_file.h"

#include <new>
#include <optional>
#include <stdexcept>

#include "platform/atomic_file.h"
#include "platform/ini_text.h"
#include "platform/paths.h"

namespace platform {

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::FullPath() const { return posix::ConfigFolder() + "/" + fileName_; }

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  // A file that cannot be read, also for want of memory, reads as missing.
  std::string text;
  if (!posix::ReadFile(FullPath(), text)) return std::string(defaultValue);
  try {
    return ini::FindValue(text, section, key).value_or(std::string(defaultValue));
  } catch (const std::bad_alloc&) {
    return std::string(defaultValue);
  }
}

// Written through posix::UpdateFile: a settings file that is a symbolic link
// stays one and its target is replaced; the file keeps its permission bits;
// one they make read-only (mode 0444, also for root) is not written.
void TIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) {
  const SettingsWriteError failure("Unable to write to " + fileName_);
  if (!posix::MakeFolders(posix::ConfigFolder())) throw failure;
  bool refused = false;
  const posix::FileChange change = [&](std::string_view old) -> std::optional<std::string> {
    try {
      return ini::SetValue(old, section, key, ini::QuoteIfNeeded(value));
    } catch (const std::invalid_argument&) {
      refused = true;  // a line break in the value or a name
      return std::nullopt;
    } catch (const std::bad_alloc&) {
      refused = true;  // no memory left for the new text
      return std::nullopt;
    }
  };
  // A new file gets what the umask leaves of 0666, like any file the user
  // makes.
  if (!posix::UpdateFile(FullPath(), 0666, change) || refused) throw failure;
}

}  // namespace platform
