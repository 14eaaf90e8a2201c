#include "platform/ini_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/profile_rows.h"

namespace platform::ini {
namespace {

using namespace std::string_literals;

const char kSection[] = "Bitmap folder";
const char kKey[] = "Folder";

// --- Reading ---------------------------------------------------------------

// The rows every reader that claims to read like the profile functions
// shares; a missing file is no text, and not this code's concern.
std::vector<testsupport::ProfileRow> RowsWithText() {
  std::vector<testsupport::ProfileRow> rows;
  for (const testsupport::ProfileRow& row : testsupport::ProfileRows()) {
    if (row.text) rows.push_back(row);
  }
  return rows;
}

class FindValueTest : public testing::TestWithParam<testsupport::ProfileRow> {};

TEST_P(FindValueTest, ReadsLikeTheProfileFunctions) {
  const testsupport::ProfileRow& row = GetParam();
  EXPECT_EQ(FindValue(*row.text, kSection, kKey), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FindValueTest, testing::ValuesIn(RowsWithText()),
                         [](const auto& info) { return info.param.name; });

// --- Writing ---------------------------------------------------------------

struct SetRow {
  std::string name;
  std::string text;
  std::string value;     // written to Folder in [Bitmap folder]
  std::string expected;  // the whole text afterwards
};

class SetValueTest : public testing::TestWithParam<SetRow> {};

TEST_P(SetValueTest, ChangesOnlyWhatItMust) {
  const SetRow& row = GetParam();
  const std::string result = SetValue(row.text, kSection, kKey, row.value);
  EXPECT_EQ(result, row.expected);
  EXPECT_EQ(FindValue(result, kSection, kKey), row.value);
}

const SetRow kSetRows[] = {
    {"EmptyText", "", "/a", "[Bitmap folder]\nFolder=/a\n"},
    {"ValueReplacedInPlace", "[Bitmap folder]\nFolder=/old\nNext=1\n", "/new",
     "[Bitmap folder]\nFolder=/new\nNext=1\n"},
    {"KeySpellingAndBlanksBeforeEqualsKept", "[bitmap FOLDER]\n  fOLDER \t=  \"/old\"  \n", "/new",
     "[bitmap FOLDER]\n  fOLDER \t=/new\n"},
    {"EmptyValueReplaced", "[Bitmap folder]\nFolder=\n", "/a", "[Bitmap folder]\nFolder=/a\n"},
    {"ReplacedWithEmpty", "[Bitmap folder]\nFolder=/a\n", "", "[Bitmap folder]\nFolder=\n"},
    {"CrlfOfTheLineKept", "[Bitmap folder]\r\nFolder=/old\r\n", "/new",
     "[Bitmap folder]\r\nFolder=/new\r\n"},
    {"LastLineWithoutLineEnd", "[Bitmap folder]\nFolder=/old", "/new",
     "[Bitmap folder]\nFolder=/new"},
    {"OnlyFirstKeyReplaced", "[Bitmap folder]\nFolder=/a\nFolder=/b\n", "/c",
     "[Bitmap folder]\nFolder=/c\nFolder=/b\n"},
    {"OnlyFirstSectionUsed", "[Bitmap folder]\nX=1\n[Bitmap folder]\nFolder=/b\n", "/c",
     "[Bitmap folder]\nX=1\nFolder=/c\n[Bitmap folder]\nFolder=/b\n"},
    {"KeyAppendedAfterLastKey", "[Bitmap folder]\nA=1\n; about B\nB=2\n\n; next\n[Next]\nC=3\n",
     "/a", "[Bitmap folder]\nA=1\n; about B\nB=2\nFolder=/a\n\n; next\n[Next]\nC=3\n"},
    {"KeyAppendedAfterHeadingOfEmptySection", "[Bitmap folder]\n\n[Next]\n", "/a",
     "[Bitmap folder]\nFolder=/a\n\n[Next]\n"},
    {"CommentedKeyLeftAlone", "[Bitmap folder]\n;Folder=/old\n", "/a",
     "[Bitmap folder]\nFolder=/a\n;Folder=/old\n"},
    {"KeyAppendedToLastSectionWithoutLineEnd", "[Bitmap folder]\nA=1", "/a",
     "[Bitmap folder]\nA=1\nFolder=/a\n"},
    {"KeyAppendedAfterHeadingWithoutLineEnd", "[Bitmap folder]", "/a",
     "[Bitmap folder]\nFolder=/a\n"},
    {"KeyAppendedToCrlfText", "[Bitmap folder]\r\nA=1\r\n[Next]\r\n", "/a",
     "[Bitmap folder]\r\nA=1\r\nFolder=/a\r\n[Next]\r\n"},
    {"KeyAppendedAfterLoneCrAtEnd", "[Bitmap folder]\r\nA=1\r", "/a",
     "[Bitmap folder]\r\nA=1\r\nFolder=/a\r\n"},
    {"SectionAppended", "; settings\n[Other]\nA=1\n\n", "/a",
     "; settings\n[Other]\nA=1\n\n[Bitmap folder]\nFolder=/a\n"},
    {"SectionAppendedToCrlfText", "[Other]\r\nA=1\r\n", "/a",
     "[Other]\r\nA=1\r\n[Bitmap folder]\r\nFolder=/a\r\n"},
    {"SectionAppendedAfterTextWithoutLineEnd", "[Other]\r\nA=1", "/a",
     "[Other]\r\nA=1\r\n[Bitmap folder]\r\nFolder=/a\r\n"},
    {"ByteOrderMarkKeptValueReplaced", "\xEF\xBB\xBF[Bitmap folder]\r\nFolder=/old\r\n", "/new",
     "\xEF\xBB\xBF[Bitmap folder]\r\nFolder=/new\r\n"},
    {"ByteOrderMarkKeptKeyAdded", "\xEF\xBB\xBF[Bitmap folder]\nA=1\n", "/a",
     "\xEF\xBB\xBF[Bitmap folder]\nA=1\nFolder=/a\n"},
    {"ByteOrderMarkAloneKept", "\xEF\xBB\xBF", "/a", "\xEF\xBB\xBF[Bitmap folder]\nFolder=/a\n"},
    {"CrCrLfKeptValueReplaced", "[Bitmap folder]\r\r\nFolder=/old\r\r\nNext=1\r\r\n", "/new",
     "[Bitmap folder]\r\r\nFolder=/new\r\r\nNext=1\r\r\n"},
    {"KeyAppendedAfterCrsAtEnd", "[Bitmap folder]\r\nA=1\r\r", "/a",
     "[Bitmap folder]\r\nA=1\r\r\nFolder=/a\r\n"},
    {"NonUtf8BytesElsewhereKept", "[\xff\xfe]\n\xe9=\x80\x81\n[Bitmap folder]\nFolder=/a\n", "/b",
     "[\xff\xfe]\n\xe9=\x80\x81\n[Bitmap folder]\nFolder=/b\n"},
    {"NonUtf8ValueWritten", "[Bitmap folder]\nFolder=/a\n", "/w\xff\x80",
     "[Bitmap folder]\nFolder=/w\xff\x80\n"},
    {"LongValueWrittenWhole", "[Bitmap folder]\nFolder=/a\n", std::string(5000, 'x'),
     "[Bitmap folder]\nFolder=" + std::string(5000, 'x') + "\n"},
};

INSTANTIATE_TEST_SUITE_P(Rows, SetValueTest, testing::ValuesIn(kSetRows),
                         [](const auto& info) { return info.param.name; });

TEST(SetValue, RefusesWhatCouldNotBeReadBack) {
  EXPECT_THROW(SetValue("", kSection, kKey, "/a\n[Evil]"), std::invalid_argument);
  EXPECT_THROW(SetValue("", "Bitmap\nfolder", kKey, "/a"), std::invalid_argument);
  EXPECT_THROW(SetValue("", " Bitmap folder", kKey, "/a"), std::invalid_argument);
  EXPECT_THROW(SetValue("", kSection, "Fol=der", "/a"), std::invalid_argument);
  EXPECT_THROW(SetValue("", kSection, ";Folder", "/a"), std::invalid_argument);
  EXPECT_THROW(SetValue("", kSection, "[Folder", "/a"), std::invalid_argument);
  EXPECT_THROW(SetValue("", kSection, "Folder\t", "/a"), std::invalid_argument);
}

// --- Values that reading would change --------------------------------------

TEST(QuoteIfNeeded, LeavesOrdinaryValuesAsTheyAre) {
  for (const std::string value :
       {"", "/usr/share/backgrounds", "/a b/c", "\"", "'", "\"/a", "/a'", "\"/a'", "a\"b\"",
        "/a;b", "/a=b", "\r/a", "/w\xff\x80"}) {
    EXPECT_EQ(QuoteIfNeeded(value), value) << value;
  }
}

// Every value that holds no line feed reads back as written, in whichever
// text it lands and however often it is rewritten.
TEST(QuoteIfNeeded, AwkwardValuesSurviveTheRoundTrip) {
  const std::string values[] = {
      " /lead", "/trail ", "\t/tab\t", " ", "  ", "\"/quoted\"", "'/quoted'", "\"\"", "''",
      "\"", "'", "\" /a \"", "\"'", "/a\r", "\r", "/a\r\r", " \"x\" ", "/a\rb", "\"/a\" ",
      "/a\0b"s, std::string(5000, ' ')};
  const std::string texts[] = {"", "[Bitmap folder]\nFolder=/old\n", "\xEF\xBB\xBF",
                               "\xEF\xBB\xBF[Bitmap folder]\r\nFolder=/old\r\n",
                               "[Bitmap folder]\r\r\nFolder=/old\r\r\n",
                               "[Bitmap folder]\r\nFolder=/old\r\n", "[Bitmap folder]\nFolder=/old",
                               "[Bitmap folder]\r\nFolder=/old\r", "[Other]\r\nA=1"};
  for (const std::string& text : texts) {
    for (const std::string& value : values) {
      SCOPED_TRACE("value [" + value + "] in text [" + text + "]");
      const std::string once = SetValue(text, kSection, kKey, QuoteIfNeeded(value));
      EXPECT_EQ(FindValue(once, kSection, kKey), value);
      const std::string twice = SetValue(once, kSection, kKey, QuoteIfNeeded(value));
      EXPECT_EQ(twice, once);
    }
  }
}

}  // namespace
}  // namespace platform::ini
