// FillBitmapList on Windows: the core's scan over FindFirstFileA, on real
// folders of the Wine prefix.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/bitmap_choice.h"
#include "platform/dir_search.h"
#include "tests/support/bitmap_scan.h"
#include "tests/windows/win_test_support.h"

namespace {

using testsupport::Scan;

using FillBitmapListWin = wintest::TempFolder;

TEST_F(FillBitmapListWin, ListsWhatTheSearchReturnsWithTheLongName) {
  // Hidden and system files and folders are listed like plain files.
  const std::vector<std::string> plain = {"plain.bmp", "UPPER.BMP", "with blank.bmp", "two.bmp.bmp"};
  for (const auto& name : plain) Touch(name);
  // Named in UTF-16 by whoever made them; listed in UTF-8. Greek and
  // Japanese are outside every ANSI code page: with one, they would come
  // back with "?" in them.
  const std::vector<std::string> wide = {"\xCE\xA9mega-\xE6\x97\xA5\xE6\x9C\xAC.bmp",
                                         "caf\xC3\xA9.bmp"};
  for (const auto& name : wide) TouchWide(name);
  Touch("hidden.bmp", FILE_ATTRIBUTE_HIDDEN);
  Touch("system.bmp", FILE_ATTRIBUTE_SYSTEM);
  Touch("readonly.bmp", FILE_ATTRIBUTE_READONLY);
  MakeFolder("folder.bmp");
  for (const char* name : {"x.png", "x.bm", "xbmp", "x.bmp.png"}) Touch(name);
  MakeFolder("folder");

  std::vector<std::string> expected;
  for (const auto& name : plain) expected.push_back(Path(name));
  for (const auto& name : wide) expected.push_back(Path(name));
  for (const char* name : {"hidden.bmp", "system.bmp", "readonly.bmp", "folder.bmp"}) {
    expected.push_back(Path(name));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Scan(root_), expected);
  SetFileAttributesA(Path("readonly.bmp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FillBitmapListWin, ShortNameAliasesMatchToo) {
  // The search matches the 8.3 alias as well: "longname.bmpx" is found as
  // "LONGNA~1.BMP" and listed under its long name. Windows decides, not us.
  Touch("longname.bmpx");
  const std::vector<std::string> found = Scan(root_);
  EXPECT_EQ(found, std::vector<std::string>{Path("longname.bmpx")});
}

TEST_F(FillBitmapListWin, UsesTheFolderExactlyAsGiven) {
  Touch("a.bmp");
  MakeFolder("sub");
  Touch("sub\\b.bmp");

  struct Case {
    const char* name;
    std::string folder;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"plain", root_, {root_ + "\\a.bmp"}},
      {"trailing separator is doubled", root_ + "\\", {root_ + "\\\\a.bmp"}},
      {"forward slashes are kept", root_ + "/sub", {root_ + "/sub\\b.bmp"}},
      {"missing folder", root_ + "\\missing", {}},
      {"a file, not a folder", root_ + "\\a.bmp", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.folder), c.expected) << c.name;
}

TEST_F(FillBitmapListWin, EmptyFolderSearchesTheRootOfTheCurrentDrive) {
  char previous[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(root_.c_str()));
  const std::string name = "velmuro-root-" + std::to_string(GetCurrentProcessId()) + ".bmp";
  const std::string atRoot = root_.substr(0, 3) + name;  // "C:\" + name
  const HANDLE file =
      CreateFileA(atRoot.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);

  const std::vector<std::string> found = Scan("");
  DeleteFileA(atRoot.c_str());
  SetCurrentDirectoryA(previous);
  EXPECT_NE(std::find(found.begin(), found.end(), "\\" + name), found.end());
}

TEST_F(FillBitmapListWin, EachScanReplacesThePreviousOne) {
  Touch("a.bmp");
  MakeFolder("empty");
  core::BitmapChoice form;
  form.FillBitmapList(root_);
  ASSERT_EQ(form.BitmapList.Count(), 1u);
  form.FillBitmapList(Path("empty"));
  EXPECT_EQ(form.BitmapList.Count(), 0u);
}

}  // namespace
