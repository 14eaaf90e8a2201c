// libFuzzer target for the settings text: whatever the file holds and
// whatever is written, reading gives back the value written, writing it again
// changes nothing, and nothing outside the key's line changes.
//
// An input is a header line "section|key|value" (an empty name stands for
// the program's own, [Bitmap folder] and Folder) followed by the text of the
// settings file. Built with the sanitize preset; `scripts/setup fuzz` runs it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ini_text.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "settings text: %s\n", what);
    std::abort();
  }
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Takes the field up to `separator` off the front of `line`; the whole line
// when there is none.
std::string_view Field(std::string_view& line, char separator) {
  const std::size_t end = line.find(separator);
  const std::string_view field = line.substr(0, end);
  line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  std::string_view header = input.substr(0, lineEnd);
  const std::string_view text = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
  std::string section(Field(header, '|'));
  std::string key(Field(header, '|'));
  const std::string value(header);
  if (section.empty()) section = "Bitmap folder";
  if (key.empty()) key = "Folder";

  using platform::ini::FindValue;
  using platform::ini::QuoteIfNeeded;
  using platform::ini::SetValue;

  const std::optional<std::string> before = FindValue(text, section, key);
  std::string written;
  try {
    written = SetValue(text, section, key, QuoteIfNeeded(value));
  } catch (const std::invalid_argument&) {
    // Only names that could not be found again are refused; the value holds
    // no line feed here.
    const bool storable = section.find_first_of("\r\n") == std::string::npos &&
                          key.find_first_of("\r\n=") == std::string::npos &&
                          section.find_first_of(" \t") != 0 && section.find_last_of(" \t") != section.size() - 1 &&
                          key.find_first_of(" \t;[") != 0 && key.find_last_of(" \t") != key.size() - 1;
    Check(!storable, "a storable name was refused");
    return 0;
  }

  Check(FindValue(written, section, key) == value, "the value written does not read back");
  Check(SetValue(written, section, key, QuoteIfNeeded(value)) == written, "writing the same value again changed the text");
  if (text.starts_with("\xEF\xBB\xBF")) Check(written.starts_with("\xEF\xBB\xBF"), "the byte-order mark was lost");

  // Where the two texts differ: after their common start, before their
  // common end.
  std::size_t prefix = 0;
  while (prefix < text.size() && prefix < written.size() && text[prefix] == written[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < text.size() - prefix && suffix < written.size() - prefix &&
         text[text.size() - 1 - suffix] == written[written.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::string_view removed = text.substr(prefix, text.size() - prefix - suffix);
  const std::string_view added = std::string_view(written).substr(prefix, written.size() - prefix - suffix);
  if (before) {
    // The key's value replaced in its line: no line starts or ends.
    Check(removed.find('\n') == std::string_view::npos && added.find('\n') == std::string_view::npos,
          "replacing a value changed more than its line");
  } else {
    // Lines added in one place (an unfinished last line completed, the
    // section's heading, the key), nothing taken away.
    Check(removed.empty(), "adding a key took text away");
    std::size_t lines = 0;
    for (const char c : added) lines += c == '\n';
    Check(lines >= 1 && lines <= 3, "adding a key added the wrong number of lines");
  }

  // Every other key reads as before.
  const std::string_view probes[][2] = {{"Bitmap folder", "Other"}, {"Other", "Folder"}, {"Other", "Other"},
                                        {section, "A"},             {"A", key},            {"", ""}};
  for (const auto& [probeSection, probeKey] : probes) {
    if (SameName(probeSection, section) && SameName(probeKey, key)) continue;
    Check(FindValue(text, probeSection, probeKey) == FindValue(written, probeSection, probeKey),
          "another key changed");
  }
  return 0;
}
