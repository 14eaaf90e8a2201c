// Velmuro1's window moved between monitors of different DPI, in the same
// process, as the system tells it: WM_GETDPISCALEDSIZE, then WM_DPICHANGED.
// Wine 8 sends neither (it gives every monitor the system DPI), so the test
// sends them itself. It needs a display: wine_test.py runs it under Xvfb.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "interactive/main_window_win.h"
#include "platform/application.h"

namespace {

int Scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), 96); }

RECT ChildRect(HWND child, HWND parent) {
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void ExpectNear(const RECT& got, const RECT& wanted, const char* what, UINT dpi) {
  EXPECT_LE(std::abs(got.left - wanted.left), 1) << what << " at " << dpi << " dpi";
  EXPECT_LE(std::abs(got.top - wanted.top), 1) << what << " at " << dpi << " dpi";
  EXPECT_LE(std::abs(got.right - wanted.right), 1) << what << " at " << dpi << " dpi";
  EXPECT_LE(std::abs(got.bottom - wanted.bottom), 1) << what << " at " << dpi << " dpi";
}

TEST(MainWindowWin, LaysItselfOutAgainOnAMonitorOfAnotherDpi) {
  platform::Application application;
  application.Initialize();
  interactive::MainWindow window(application);
  const HWND form = FindWindowA("VelmuroMainForm", "Desktop wallpaper");
  ASSERT_NE(form, nullptr);
  const HWND edit = FindWindowExA(form, nullptr, "Edit", nullptr);
  const HWND button = FindWindowExA(form, nullptr, "Button", nullptr);
  ASSERT_TRUE(edit != nullptr && button != nullptr);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(form, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(form, GWL_EXSTYLE));

  for (const UINT dpi : {144u, 192u, 120u, 96u}) {
    // The size it asks for: its 96-dpi client area scaled, in the frame the
    // system draws at that DPI.
    SIZE size{};
    ASSERT_TRUE(SendMessageW(form, WM_GETDPISCALEDSIZE, MAKEWPARAM(dpi, dpi),
                             reinterpret_cast<LPARAM>(&size)))
        << dpi;
    RECT frame{0, 0, Scaled(185, dpi), Scaled(105, dpi)};
    AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi);
    EXPECT_EQ(size.cx, frame.right - frame.left) << dpi;
    EXPECT_EQ(size.cy, frame.bottom - frame.top) << dpi;

    // It takes the rectangle suggested and lays out its controls and font.
    RECT suggested{40, 30, 40 + size.cx, 30 + size.cy};
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT placed;
    GetWindowRect(form, &placed);
    EXPECT_TRUE(EqualRect(&placed, &suggested)) << dpi;
    ExpectNear(ChildRect(edit, form), {Scaled(12, dpi), Scaled(24, dpi), Scaled(173, dpi), Scaled(45, dpi)},
               "Edit1", dpi);
    ExpectNear(ChildRect(button, form), {Scaled(55, dpi), Scaled(64, dpi), Scaled(130, dpi), Scaled(89, dpi)},
               "Button1", dpi);
    for (const HWND control : {edit, button}) {
      LOGFONTW font{};
      ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)),
                             sizeof font, &font));
      EXPECT_EQ(font.lfHeight, Scaled(-11, dpi)) << dpi;
    }
  }
}

}  // namespace
