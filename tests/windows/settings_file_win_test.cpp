// The settings file on Windows: the system's profile functions on real files
// in the Wine prefix, in the user's application-data folder, with the file in
// the Windows directory read while the user has none of their own.

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/settings_file.h"
#include "tests/support/profile_rows.h"
#include "tests/windows/win_test_support.h"

namespace {

const char kSection[] = "Bitmap folder";
const char kKey[] = "Folder";
const char kDefault[] = "c:\\windows";

std::string Slurp(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

void Put(const std::string& path, const std::string& text) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// A file name of its own for each test, in both places it may live; both
// copies are removed afterwards.
class SettingsFileWin : public testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    name_ = "velmuro-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter) + ".ini";
    char folder[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
    perUser_ = std::string(folder) + "\\" + name_;
    char windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
    legacy_ = std::string(windows) + "\\" + name_;
  }
  void TearDown() override {
    RemoveDirectoryA(perUser_.c_str());
    DeleteFileA(perUser_.c_str());
    DeleteFileA(legacy_.c_str());
  }

  std::string Read() const { return platform::TIniFile(name_).ReadString(kSection, kKey, kDefault); }
  void Write(const std::string& value) { platform::TIniFile(name_).WriteString(kSection, kKey, value); }

  std::string name_, perUser_, legacy_;
};

TEST_F(SettingsFileWin, FirstWriteCreatesTheFileInTheUsersApplicationData) {
  EXPECT_EQ(platform::TIniFile(name_).FullPath(), perUser_);
  EXPECT_EQ(Read(), kDefault);
  Write(Read());
  EXPECT_EQ(Slurp(perUser_), "[Bitmap folder]\r\nFolder=c:\\windows\r\n");
  EXPECT_FALSE(wintest::Exists(legacy_));
}

// The rows the portable INI code and the Linux settings file are tested
// with, here against the system's profile functions.
class SettingsFileWinRows : public SettingsFileWin, public testing::WithParamInterface<testsupport::ProfileRow> {};

TEST_P(SettingsFileWinRows, ReadsLikeTheProfileFunctions) {
  const testsupport::ProfileRow& row = GetParam();
  if (row.text) Put(perUser_, *row.text);
  EXPECT_EQ(platform::TIniFile(name_).ReadString(kSection, kKey, testsupport::kProfileDefault), row.Reads(true));
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsFileWinRows, testing::ValuesIn(testsupport::ProfileRows()),
                         [](const auto& info) { return info.param.name; });

TEST_F(SettingsFileWin, ValuesReadBackAsWritten) {
  Put(perUser_, "; kept\r\n[Other]\r\nKey=1\r\n[Bitmap folder]\r\nFolder=old\r\nNext=2\r\n");
  // The file is replaced by a new one, which takes over its attributes.
  ASSERT_TRUE(SetFileAttributesA(perUser_.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::string values[] = {
      "d:\\pics",
      " leading and trailing blanks ",
      "\"quoted\"",
      "",
      "d:\\Bilder\\\xC3\xA4\xCE\xA9\xE6\x97\xA5",  // UTF-8, stored as such
      "d:\\" + std::string(5000, 'y'),
  };
  for (const std::string& value : values) {
    Write(value);
    EXPECT_EQ(Read(), value);
  }
  const std::string text = Slurp(perUser_);
  EXPECT_EQ(text.find("; kept\r\n[Other]\r\nKey=1\r\n[Bitmap folder]\r\nFolder="), 0u) << text;
  EXPECT_NE(text.find("Next=2"), std::string::npos) << text;
  EXPECT_TRUE(GetFileAttributesA(perUser_.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(wintest::Exists(perUser_ + ".tmp")) << "the copy was left behind";
}

TEST_F(SettingsFileWin, TheFileInTheWindowsDirectoryCarriesOver) {
  const std::string legacyText = "[Bitmap folder]\r\nFolder=d:\\old pics\r\n[Other]\r\nKey=kept\r\n";
  Put(legacy_, legacyText);
  EXPECT_EQ(Read(), "d:\\old pics");

  // The first write starts from it; the old file stays as it was.
  Write("d:\\new pics");
  EXPECT_EQ(Read(), "d:\\new pics");
  EXPECT_EQ(Slurp(legacy_), legacyText);
  const std::string own = Slurp(perUser_);
  EXPECT_NE(own.find("Folder=d:\\new pics"), std::string::npos) << own;
  EXPECT_NE(own.find("[Other]\r\nKey=kept"), std::string::npos) << own;

  // From then on the user's own file is the one read.
  Put(legacy_, "[Bitmap folder]\r\nFolder=d:\\changed\r\n");
  EXPECT_EQ(Read(), "d:\\new pics");
}

// The older program wrote its file in the system's ANSI code page (cp1252
// here); these programs run in UTF-8. Each row: the legacy file's bytes, the
// folder read from it, and the start of the user's own file after the first
// write (which keeps the value it read).
TEST_F(SettingsFileWin, ALegacyFileIsReadAndCopiedInItsOwnEncoding) {
  DWORD ansi = 0;
  GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                 reinterpret_cast<LPWSTR>(&ansi), 2);
  ASSERT_EQ(ansi, 1252u) << "the Wine prefix must run with a Western European system locale";

  // UTF-16 LE with its mark, as Notepad saves "Unicode".
  auto utf16 = [](const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (const wchar_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    return bytes;
  };
  const std::string aUml = "\xC3\xA4", omega = "\xCE\xA9", eAcute = "\xC3\xA9";
  struct Case {
    const char* name;
    std::string legacy;
    std::string folder;
    std::string ownStart;  // of the user's file after the first write
  };
  const Case cases[] = {
      {"cp1252", "[Bitmap folder]\r\nFolder=c:\\Bilder \xE4\r\n[Other]\r\nKey=caf\xE9\r\n",
       "c:\\Bilder " + aUml,
       "[Bitmap folder]\r\nFolder=c:\\Bilder " + aUml + "\r\n[Other]\r\nKey=caf" + eAcute + "\r\n"},
      // Quotes and blanks are read as the profile functions read them.
      {"cp1252, quoted", "[bitmap folder]\r\n folder = \" d:\\\xC4\xD6 \"\r\n",
       " d:\\\xC3\x84\xC3\x96 ", "[bitmap folder]\r\n"},
      {"cp1252, no such key", "[Bitmap folder]\r\nOther=\xE4\r\n", kDefault,
       "[Bitmap folder]\r\nOther=" + aUml + "\r\nFolder=c:\\windows\r\n"},
      {"UTF-8 without a mark", "[Bitmap folder]\r\nFolder=c:\\" + omega + aUml + "\r\n",
       "c:\\" + omega + aUml, "[Bitmap folder]\r\nFolder=c:\\" + omega + aUml + "\r\n"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[Bitmap folder]\r\nFolder=c:\\" + omega + "\r\n",
       "c:\\" + omega, "\xEF\xBB\xBF[Bitmap folder]\r\n"},
      {"UTF-16", utf16(L"[Bitmap folder]\r\nFolder=c:\\Bilder \u00e4\u03a9\r\n"),
       "c:\\Bilder " + aUml + omega, utf16(L"[Bitmap folder]\r\n")},
  };
  for (const Case& c : cases) {
    DeleteFileA(perUser_.c_str());
    Put(legacy_, c.legacy);
    EXPECT_EQ(Read(), c.folder) << c.name;
    Write(Read());
    EXPECT_EQ(Slurp(legacy_), c.legacy) << c.name << ": the legacy file was changed";
    const std::string own = Slurp(perUser_);
    EXPECT_EQ(own.substr(0, c.ownStart.size()), c.ownStart) << c.name;
    EXPECT_EQ(Read(), c.folder) << c.name << ": read back from the user's file";
  }
}

TEST_F(SettingsFileWin, AFailedWriteRaisesTheErrorNamingTheFile) {
  const std::string expected = "Unable to write to " + name_;
  // A folder where the file should be: nothing can write it, not even an
  // administrator.
  ASSERT_TRUE(CreateDirectoryA(perUser_.c_str(), nullptr));
  try {
    Write("d:\\pics");
    ADD_FAILURE() << "no error raised";
  } catch (const platform::SettingsWriteError& error) {
    EXPECT_EQ(error.what(), expected);
  }
  EXPECT_FALSE(wintest::Exists(perUser_ + ".tmp")) << "the copy was left behind";
  RemoveDirectoryA(perUser_.c_str());

  // A line break would turn into a second line of the file.
  Put(perUser_, "[Bitmap folder]\r\nFolder=d:\\pics\r\n");
  for (const char* value : {"two\nlines", "two\rlines"}) {
    try {
      Write(value);
      ADD_FAILURE() << "no error raised";
    } catch (const platform::SettingsWriteError& error) {
      EXPECT_EQ(error.what(), expected);
    }
  }
  EXPECT_EQ(Slurp(perUser_), "[Bitmap folder]\r\nFolder=d:\\pics\r\n");
}

}  // namespace
