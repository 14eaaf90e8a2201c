#include "platform/ini_text.h"

#include <stdexcept>

#include "platform/ascii.h"

namespace platform::ini {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameName(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(a, b); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// A line is [begin, contentEnd) followed by its line end [contentEnd, end):
// LF, CR LF, nothing at the end of the text, or CRs there. Every CR before
// the line end belongs to it: a text that went through two CR LF
// conversions ends its lines in CR CR LF.
struct Line {
  std::size_t begin, contentEnd, end;
};

Line LineAt(std::string_view text, std::size_t begin) {
  const std::size_t lf = text.find('\n', begin);
  Line line{begin, lf == std::string_view::npos ? text.size() : lf,
            lf == std::string_view::npos ? text.size() : lf + 1};
  while (line.contentEnd > begin && text[line.contentEnd - 1] == '\r') --line.contentEnd;
  return line;
}

// Editors on Windows start a UTF-8 text with a byte-order mark. It is no
// part of the first line, which may be the section's heading; writing keeps
// it where it is.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::size_t FirstLineBegin(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

enum class Kind { kOther, kSection, kKey };

// What a line says: a section heading with its name, a key with its name and
// where its value starts, or nothing (blank lines, comments, lines without
// '=').
struct Entry {
  Kind kind = Kind::kOther;
  std::string_view name;
  std::size_t valueBegin = 0;
};

Entry Classify(std::string_view text, const Line& line) {
  const std::string_view content = text.substr(line.begin, line.contentEnd - line.begin);
  const std::size_t first = content.find_first_not_of(" \t");
  if (first == std::string_view::npos || content[first] == ';') return {};
  if (content[first] == '[') {
    const std::size_t close = content.rfind(']');
    if (close == std::string_view::npos || close < first) return {};
    return {Kind::kSection, Trim(content.substr(first + 1, close - first - 1))};
  }
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return {};
  return {Kind::kKey, Trim(content.substr(0, equals)), line.begin + equals + 1};
}

// A new line follows the text's first line end: CR LF or LF.
std::string_view LineEndOf(std::string_view text) {
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// What ends an unfinished last line before something is added after it.
std::string_view Completion(std::string_view text, std::string_view lineEnd) {
  if (text.size() == FirstLineBegin(text) || text.back() == '\n') return "";
  return text.back() == '\r' ? "\n" : lineEnd;
}

// A name that a reader finds again once written: on one line, without the
// blanks that reading strips.
bool Storable(std::string_view name) {
  return name.find_first_of("\r\n") == std::string_view::npos && Trim(name).size() == name.size();
}

void CheckStorable(std::string_view section, std::string_view key, std::string_view value) {
  if (!Storable(section) || !Storable(key) || key.find('=') != std::string_view::npos ||
      (!key.empty() && (key.front() == ';' || key.front() == '[')) ||
      value.find('\n') != std::string_view::npos) {
    throw std::invalid_argument("not storable in an INI file");
  }
}

}  // namespace

// Only the first section of a name counts: a key in a later section of the
// same name is neither found nor replaced.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key) {
  bool inSection = false;
  for (Line line = LineAt(text, FirstLineBegin(text)); line.begin < text.size();
       line = LineAt(text, line.end)) {
    const Entry entry = Classify(text, line);
    if (entry.kind == Kind::kSection) {
      if (inSection) break;
      inSection = SameName(entry.name, section);
    } else if (entry.kind == Kind::kKey && inSection && SameName(entry.name, key)) {
      std::string_view value =
          Trim(text.substr(entry.valueBegin, line.contentEnd - entry.valueBegin));
      if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value) {
  CheckStorable(section, key, value);
  const std::string_view lineEnd = LineEndOf(text);
  std::string keyLine = std::string(key) + "=" + std::string(value) + std::string(lineEnd);

  bool inSection = false;
  std::size_t insertAt = 0;  // after the section's heading, then after its last key
  for (Line line = LineAt(text, FirstLineBegin(text)); line.begin < text.size();
       line = LineAt(text, line.end)) {
    const Entry entry = Classify(text, line);
    if (entry.kind == Kind::kSection) {
      if (inSection) break;
      inSection = SameName(entry.name, section);
      insertAt = line.end;
    } else if (entry.kind == Kind::kKey && inSection) {
      if (SameName(entry.name, key)) {
        std::string result(text.substr(0, entry.valueBegin));
        result += value;
        result += text.substr(line.contentEnd);
        return result;
      }
      insertAt = line.end;
    }
  }

  std::string result;
  if (inSection) {
    result = text.substr(0, insertAt);
    if (insertAt == text.size()) result += Completion(text, lineEnd);
    result += keyLine;
    result += text.substr(insertAt);
  } else {
    result = text;
    result += Completion(text, lineEnd);
    result += "[" + std::string(section) + "]" + std::string(lineEnd) + keyLine;
  }
  return result;
}

std::string QuoteIfNeeded(std::string_view value) {
  if (value.empty()) return {};
  const char first = value.front(), last = value.back();
  // Reading strips blanks, a CR that ends the line and one pair of matching
  // quotes: a value that would lose any of them is written inside quotes.
  const bool needed = IsBlank(first) || IsBlank(last) || last == '\r' ||
                      (value.size() >= 2 && IsQuote(first) && last == first);
  if (!needed) return std::string(value);
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted += '"';
  quoted += value;
  quoted += '"';
  return quoted;
}

}  // namespace platform::ini
