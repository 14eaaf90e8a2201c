#pragma once
// The INI text format behind TIniFile, kept apart from file access so that
// every platform that stores settings as text shares one reading of it.

#include <optional>
#include <string>
#include <string_view>

namespace platform::ini {

// The value of the first `key` in the first `section` holding it, blanks
// trimmed and one pair of matching surrounding quotes removed; nullopt when
// the section or the key is missing.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key);

// `text` with `key` in `section` set to `value`: the existing value replaced
// in place, or the key appended to the section, or the section appended to
// the text. Everything else is kept byte for byte; new lines follow the text's
// own line ends (CRLF or LF).
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value);

// How `value` must be written to read back unchanged.
std::string QuoteIfNeeded(std::string_view value);

}  // namespace platform::ini
