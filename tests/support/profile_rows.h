#pragma once
// Test support: settings texts and what the classic profile functions read
// from them as Folder in [Bitmap folder]. One table for every reader that
// claims to read like them: the portable INI text code (ini_text_test, on
// Linux and under Wine), the settings file on Linux (settings_file_test), and
// the real profile functions under Wine (settings_file_win_test). A row that
// reads differently shows up in one of them.
//
// Where Windows' profile functions, as Wine has them, read a row otherwise,
// the row says what they read and why; the portable code keeps the reading
// in `expected`.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// The default the readers are given: what a missing file, section or key reads as.
inline constexpr char kProfileDefault[] = "<default>";

struct ProfileRow {
  std::string name;
  std::optional<std::string> text;      // the file's bytes; nullopt: no file at all
  std::optional<std::string> expected;  // nullopt: the default
  // Set where the profile functions read otherwise (the reason in a comment).
  std::optional<std::optional<std::string>> onWindows = std::nullopt;

  std::string Reads(bool windows) const {
    const std::optional<std::string>& value = windows && onWindows ? *onWindows : expected;
    return value.value_or(kProfileDefault);
  }
};

inline void PrintTo(const ProfileRow& row, std::ostream* out) { *out << row.name; }

inline const std::vector<ProfileRow>& ProfileRows() {
  using namespace std::string_literals;
  static const std::vector<ProfileRow> rows = {
      {"NoFile", std::nullopt, std::nullopt},
      {"Plain", "[Bitmap folder]\nFolder=/srv/walls\n", "/srv/walls"},
      {"EmptyText", "", std::nullopt},
      {"MissingSection", "[Other]\nFolder=/a\n", std::nullopt},
      {"MissingSectionCrlf", "[Other]\r\nFolder=d:\\pics\r\n", std::nullopt},
      {"MissingKey", "[Bitmap folder]\nOther=/a\n", std::nullopt},
      {"MissingKeyCrlf", "[Bitmap folder]\r\nOther=d:\\pics\r\n", std::nullopt},
      {"KeyOutsideAnySection", "Folder=/a\n[Bitmap folder]\n", std::nullopt},
      {"KeyInTheNextSection", "[Bitmap folder]\n[Other]\nFolder=/a\n", std::nullopt},
      {"SectionCaseIgnored", "[BITMAP Folder]\nFolder=/a\n", "/a"},
      {"KeyCaseIgnored", "[Bitmap folder]\nfOLDER=/a\n", "/a"},
      {"NamesIgnoreCaseCrlf", "[BITMAP FOLDER]\r\nfolder=d:\\pics\r\n", "d:\\pics"},
      {"EmptyValueIsNotMissing", "[Bitmap folder]\nFolder=\n", ""},
      {"EmptyValueCrlf", "[Bitmap folder]\r\nFolder=\r\n", ""},
      {"EmptyValueAtEndOfText", "[Bitmap folder]\nFolder=", ""},
      {"BlanksOnlyValue", "[Bitmap folder]\nFolder= \t \n", ""},
      {"BlanksAroundEverything", " \t[ \tBitmap folder\t ] \n \tFolder \t= \t/a b \t\n", "/a b"},
      {"BlanksAndQuotesStripped", "[Bitmap folder]\r\nFolder = \" d:\\pics \"\r\n", " d:\\pics "},
      {"NoFinalLineEnd", "[Bitmap folder]\nFolder=/a", "/a"},
      {"Crlf", "[Bitmap folder]\r\nFolder=/a\r\n", "/a"},
      {"CrAtEndOfText", "[Bitmap folder]\r\nFolder=/a\r", "/a"},
      // A text that went through two CR LF conversions ends its lines in
      // CR CR LF: every CR before the LF belongs to the line end.
      {"CrCrLf", "[Bitmap folder]\r\r\nFolder=/a\r\r\n", "/a"},
      {"ManyCrsBeforeLf", "[Bitmap folder]\nFolder=/a\r\r\r\n", "/a"},
      {"CrsAtEndOfText", "[Bitmap folder]\nFolder=/a\r\r", "/a"},
      // The profile functions end the line at the quoted CR, which leaves
      // the opening quote alone.
      {"QuotedCrBeforeCrCrLf", "[Bitmap folder]\nFolder=\"/a\r\"\r\r\n", "/a\r", "\"/a"},
      // Editors on Windows start a UTF-8 text with a byte-order mark; only
      // one, and only at the start, is no part of the text.
      {"ByteOrderMarkBeforeSection", "\xEF\xBB\xBF[Bitmap folder]\r\nFolder=/a\r\n", "/a"},
      {"ByteOrderMarkBeforeComment", "\xEF\xBB\xBF; mine\n[Bitmap folder]\nFolder=/a\n", "/a"},
      {"ByteOrderMarkAlone", "\xEF\xBB\xBF", std::nullopt},
      {"ByteOrderMarkOnlyAtStart", "[Other]\n\xEF\xBB\xBF[Bitmap folder]\nFolder=/a\n", std::nullopt},
      {"TwoByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF[Bitmap folder]\nFolder=/a\n", std::nullopt},
      {"PartOfAByteOrderMark", "\xEF\xBB[Bitmap folder]\nFolder=/a\n", std::nullopt},
      {"Utf16ByteOrderMarkIsNotSkipped", "\xFF\xFE[Bitmap folder]\nFolder=/a\n", std::nullopt},
      {"CrInsideValue", "[Bitmap folder]\nFolder=/a\rb\n", "/a\rb", "/a"},
      {"DoubleQuotesRemoved", "[Bitmap folder]\nFolder=\" /a \"\n", " /a "},
      {"SingleQuotesRemoved", "[Bitmap folder]\nFolder=' /a '\n", " /a "},
      {"QuotesInsideBlanksRemoved", "[Bitmap folder]\nFolder=  \"/a\"  \n", "/a"},
      {"OnlyOnePairRemoved", "[Bitmap folder]\nFolder=\"\"/a\"\"\n", "\"/a\""},
      {"UnmatchedQuotesKept", "[Bitmap folder]\nFolder=\"/a'\n", "\"/a'"},
      {"QuoteOnOneSideKept", "[Bitmap folder]\nFolder=\"/a\n", "\"/a"},
      {"LoneQuoteKept", "[Bitmap folder]\nFolder=\"\n", "\""},
      {"TwoQuotesAreEmpty", "[Bitmap folder]\nFolder=''\n", ""},
      {"EqualsInValue", "[Bitmap folder]\nFolder=/a=b=c\n", "/a=b=c"},
      {"SemicolonInValueKept", "[Bitmap folder]\nFolder=/a ; not a comment\n", "/a ; not a comment"},
      {"CommentIsNoKey", "[Bitmap folder]\n;Folder=/a\n", std::nullopt},
      {"IndentedCommentIsNoKey", "[Bitmap folder]\n  ; Folder=/a\nFolder=/b\n", "/b"},
      {"CommentedSectionIsNoSection", ";[Bitmap folder]\nFolder=/a\n", std::nullopt},
      // The profile functions take a line without "=" for the key with no
      // value, which then hides the later line that has one.
      {"LineWithoutEqualsIsNoKey", "[Bitmap folder]\nFolder\nFolder=/b\n", "/b", std::optional<std::string>()},
      {"FirstKeyWins", "[Bitmap folder]\nFolder=/a\nFolder=/b\n", "/a"},
      {"FirstSectionWins", "[Bitmap folder]\nFolder=/a\n[Bitmap folder]\nFolder=/b\n", "/a"},
      {"LaterSectionOfTheSameNameIgnored", "[Bitmap folder]\nOther=1\n[Bitmap folder]\nFolder=/b\n",
       std::nullopt},
      {"TextAfterHeadingIgnored", "[Bitmap folder] ; note\nFolder=/a\n", "/a"},
      {"HeadingWithoutBracketIsNoSection", "[Bitmap folder]\n[Other\nFolder=/a\n", "/a"},
      {"LfLineEnds", "[Bitmap folder]\nFolder=d:\\pics\n", "d:\\pics"},
      // The Windows programs run in the UTF-8 code page: the profile
      // functions decode the file as UTF-8, each byte that is not becoming
      // U+FFFD.
      {"NonUtf8Value", "[Bitmap folder]\nFolder=/w\xff\xfe\x80\n", "/w\xff\xfe\x80",
       "/w\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      // The profile functions hand back C strings: a value ends at a NUL.
      {"NulByteInValue", "[Bitmap folder]\nFolder=/a\0b\n"s, "/a\0b"s, "/a"},
      {"LongValueWhole", "[Bitmap folder]\nFolder=" + std::string(5000, 'x') + "\n", std::string(5000, 'x')},
      {"LongerThan1023Characters", "[Bitmap folder]\r\nFolder=d:\\" + std::string(5000, 'x') + "\r\n",
       "d:\\" + std::string(5000, 'x')},
  };
  return rows;
}

}  // namespace testsupport
