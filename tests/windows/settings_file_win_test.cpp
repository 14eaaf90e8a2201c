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
