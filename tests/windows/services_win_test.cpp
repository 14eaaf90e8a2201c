// The Windows services behind the clock, the wallpaper, the message box and
// the application's loop, against the real system calls under Wine.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/application.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/wallpaper/wallpaper.h"
#include "tests/support/test_bitmap.h"
#include "tests/windows/win_test_support.h"

namespace {

std::wstring RecordedWallpaper() {
  wchar_t path[4 * MAX_PATH] = {};
  DWORD size = sizeof path;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", RRF_RT_REG_SZ,
                   nullptr, path, &size) != ERROR_SUCCESS) {
    return L"<none>";
  }
  return path;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  out.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), static_cast<int>(out.size()))));
  return out;
}

TEST(ClockWin, GivesTheMillisecondOfTheDayInUtc) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::uint32_t now = platform::UtcMillisecondOfDay();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  constexpr long long kDay = 86'400'000;
  ASSERT_LT(now, kDay);
  // Midnight may fall between the readings: compare on the circle of the day.
  const long long early = before % kDay, late = after % kDay;
  const bool inside = early <= late ? (now >= early && now <= late) : (now >= early || now <= late);
  EXPECT_TRUE(inside) << early << " <= " << now << " <= " << late;
}

using WallpaperWin = wintest::TempFolder;

TEST_F(WallpaperWin, TheSystemRecordsThePathInTheUsersProfile) {
  // Plain and outside the ANSI code page: the path is recorded to the letter.
  for (const std::string name : {"blue.bmp", "\xCE\xA9mega-\xE6\x97\xA5\xE6\x9C\xAC.bmp"}) {
    const std::string path = Path(name);
    testsupport::WriteBitmap(path);
    ASSERT_TRUE(wintest::Exists(path)) << name;
    EXPECT_EQ(platform::SetDesktopWallpaper(path), platform::WallpaperResult::kApplied) << name;
    EXPECT_EQ(RecordedWallpaper(), Wide(path)) << name;
  }
}

TEST(MessageBoxWin, WithoutADisplayTheMessageGoesToStandardError) {
  // The unit tests run with no X display, where no box can open.
  testing::internal::CaptureStderr();
  const bool shown = platform::ShowErrorMessage("Error", "No bitmaps in specified folder: d:\\x");
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shown);
  EXPECT_EQ(output, "Velmuro: No bitmaps in specified folder: d:\\x\n");
}

// Counts the messages that reach it.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    ++*reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(ApplicationWin, RunHandlesWhatWasPostedBeforeTheTerminationRequestThenEnds) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.lpszClassName = "VelmuroCountingWindow";
  RegisterClassA(&windowClass);
  const HWND window = CreateWindowA("VelmuroCountingWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  int received = 0;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));

  platform::Application application;
  application.Initialize();
  PostMessageA(window, WM_APP, 0, 0);
  PostMessageA(window, WM_APP, 0, 0);
  application.Terminate();
  application.Run();
  EXPECT_EQ(received, 2);

  // The request is used up: a second run waits for a new one.
  PostMessageA(window, WM_APP, 0, 0);
  application.Terminate();
  application.Run();
  EXPECT_EQ(received, 3);
  DestroyWindow(window);
}

}  // namespace
