#pragma once
// The INI text format behind TIniFile on POSIX systems, kept apart from file
// access so that it can be tested alone. On Windows TIniFile reads and
// writes through the system's profile functions, which this reading follows,
// and takes only QuoteIfNeeded from here.

#include <optional>
#include <string>
#include <string_view>

namespace platform::ini {

// Lines end in LF, CR LF or CR CR LF (any CRs before the LF belong to the
// line end); a UTF-8 byte-order mark at the start of the text is no part of
// the first line, and writing keeps it. "[name]" opens a section, "key=value" is a key;
// comment lines (first non-blank ';'), blank lines and lines without '='
// are neither. Names match ignoring ASCII case and the blanks (space, tab)
// around them. Only the first section of a name counts, and in it the first
// line of the key.
//
// The value of `key` in `section`, blanks trimmed and one pair of matching
// surrounding quotes (" or ') removed; "" for a key with an empty value;
// nullopt when the section or the key is missing.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key);

// `text` with `key` in `section` set to `value`, written as is: the existing
// value replaced in place, or "key=value" added after the section's last key,
// or "[section]" and the key added at the end of the text. Everything else is
// kept byte for byte; new lines follow the text's own line ends (CRLF or LF).
// Throws std::invalid_argument for what could not be read back: a value
// holding a line feed, names holding a line break or surrounded by blanks, a
// key holding '=' or starting with ';' or '['.
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value);

// How `value` must be written to read back unchanged: inside double quotes
// when it starts or ends with a blank, ends with CR, or is two characters or
// more that start and end with the same quote; otherwise as it is.
std::string QuoteIfNeeded(std::string_view value);

}  // namespace platform::ini
