#pragma once
// Test support for the Windows build: real files and folders made with the
// "A" functions, so that names travel the way the programs' names do (UTF-8,
// through the manifest's active code page).

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace wintest {

// A unique folder under the user's temporary folder, removed afterwards.
class TempFolder : public testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    root_ = std::string(temp) + "velmuro-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string Path(const std::string& name) const { return root_ + "\\" + name; }

  // Creates the file `name` in the folder, with the given attributes.
  void Touch(const std::string& name, DWORD attributes = FILE_ATTRIBUTE_NORMAL) const {
    const HANDLE file = CreateFileA(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    attributes, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    CloseHandle(file);
  }

  // Creates the file `name` (UTF-8) through the wide function, as a
  // program that knows nothing of code pages would.
  void TouchWide(const std::string& name) const {
    const std::string path = Path(name);
    std::wstring wide(path.size() + 1, L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size())) - 1));
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    CloseHandle(file);
  }

  void MakeFolder(const std::string& name) const {
    ASSERT_TRUE(CreateDirectoryA(Path(name).c_str(), nullptr)) << name;
  }

  std::string root_;
};

inline bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace wintest
