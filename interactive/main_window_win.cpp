#include "interactive/main_window_win.h"

#include <windows.h>
#include <commctrl.h>

#include <utility>

#include "platform/application.h"
#include "platform/defaults.h"

namespace interactive {
namespace {

// The form's layout in pixels at 96 dots per inch. The window scales it to
// the DPI of the monitor it is on, and again when it moves to a monitor of
// another DPI, so that it is drawn sharp at every display scale.
constexpr UINT kDesignDpi = 96;
constexpr SIZE kClientSize{185, 105};
constexpr RECT kLabel1Rect{12, 8, 12 + 64, 8 + 13};
constexpr RECT kButton1Rect{55, 64, 55 + 75, 64 + 25};
constexpr RECT kEdit1Rect{12, 24, 12 + 161, 24 + 21};
constexpr int kFontHeight = -11;  // 8 points at 96 dots per inch
constexpr int kButton1Id = 100;
constexpr int kEdit1Id = 101;
constexpr char kClassName[] = "VelmuroMainForm";
// WM_GETDPISCALEDSIZE, from Windows 10 version 1703 on; the headers declare
// it only for programs that require that version.
constexpr UINT kGetDpiScaledSize = 0x02E4;

// A bsDialog frame: caption, system menu and close box, no minimise or
// maximise box, not resizable.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

// The per-window DPI functions came with Windows 10 version 1607: looked up,
// so that the program still starts on 7 and 8.1, where the system DPI holds
// for every window.
struct DpiFunctions {
  UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
  BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
};

const DpiFunctions& Dpi() {
  static const DpiFunctions functions = [] {
    DpiFunctions found;
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    found.getDpiForWindow = reinterpret_cast<decltype(found.getDpiForWindow)>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    found.adjustWindowRectExForDpi = reinterpret_cast<decltype(found.adjustWindowRectExForDpi)>(
        reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
    return found;
  }();
  return functions;
}

UINT WindowDpi(HWND window) {
  if (Dpi().getDpiForWindow != nullptr) return Dpi().getDpiForWindow(window);
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int Scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), kDesignDpi); }

// Edges are scaled, not sizes: neighbouring rectangles stay neighbours.
RECT Scaled(const RECT& rect, UINT dpi) {
  return {Scaled(rect.left, dpi), Scaled(rect.top, dpi), Scaled(rect.right, dpi),
          Scaled(rect.bottom, dpi)};
}

// The whole window around the scaled client area, its frame as thick as the
// system draws it at that DPI.
SIZE FrameSize(UINT dpi) {
  RECT frame{0, 0, Scaled(kClientSize.cx, dpi), Scaled(kClientSize.cy, dpi)};
  if (Dpi().adjustWindowRectExForDpi != nullptr) {
    Dpi().adjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi);
  } else {
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  }
  return {frame.right - frame.left, frame.bottom - frame.top};
}

HFONT CreateFormFont(UINT dpi) {
  return CreateFontA(Scaled(kFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

ATOM RegisterFormClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  // Room for the dialog manager's own data: DefDlgProc runs the window.
  windowClass.cbWndExtra = DLGWINDOWEXTRA;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  return RegisterClassExA(&windowClass);
}

// Label1 is drawn by the form itself, like a label without a window of its
// own: no control is bound to its mnemonic, so Alt+B moves nothing, yet the
// B is underlined.
void PaintLabel1(HWND window, HFONT font, UINT dpi) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  const HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  RECT rect = Scaled(kLabel1Rect, dpi);
  DrawTextA(dc, kLabel1Caption, -1, &rect, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
  SelectObject(dc, oldFont);
  EndPaint(window, &paint);
}

}  // namespace

struct MainWindow::Native {
  MainWindow* owner = nullptr;
  HWND window = nullptr;
  HWND button1 = nullptr;
  HWND edit1 = nullptr;
  HFONT font = nullptr;
  UINT dpi = kDesignDpi;

  // Places the controls and sets the font for `newDpi`; the window's own
  // size is left to the caller.
  void LayOut(UINT newDpi) {
    dpi = newDpi;
    const HFONT oldFont = font;
    font = CreateFormFont(dpi);
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const auto& [control, rect] : {std::pair{button1, kButton1Rect}, std::pair{edit1, kEdit1Rect}}) {
      const RECT place = Scaled(rect, dpi);
      SetWindowPos(control, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
      SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    if (oldFont != nullptr) DeleteObject(oldFont);
    InvalidateRect(window, nullptr, TRUE);
  }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_PAINT:
        PaintLabel1(window, font, dpi);
        return 0;
      // Moved to a monitor of another DPI: first asked for the size it wants
      // there, so that the rectangle the system then suggests is exactly it.
      case kGetDpiScaledSize:
        *reinterpret_cast<SIZE*>(lParam) = FrameSize(LOWORD(wParam));
        return TRUE;
      case WM_DPICHANGED: {
        LayOut(LOWORD(wParam));
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_COMMAND:
        if (LOWORD(wParam) == kButton1Id && HIWORD(wParam) == BN_CLICKED) {
          owner->form_.Button1Click();
          return 0;
        }
        // IDCANCEL comes from Escape: the form has no cancel button, so
        // Escape does nothing.
        if (LOWORD(wParam) == IDCANCEL) return 0;
        break;
      case WM_CLOSE:
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        owner->application_.Terminate();
        return 0;
      default:
        break;
    }
    return DefDlgProcA(window, message, wParam, lParam);
  }
};

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The window's Native is attached right after creation; what comes
  // before (creation itself) needs nothing of ours.
  auto* native = reinterpret_cast<MainWindow::Native*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (native == nullptr) return DefDlgProcA(window, message, wParam, lParam);
  return native->Handle(message, wParam, lParam);
}

HWND CreateControl(const char* className, const char* text, DWORD style, DWORD exStyle, int id,
                   HWND parent) {
  return CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                         parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

MainWindow::MainWindow(platform::Application& application)
    : application_(application), native_(new Native), form_(*this) {
  native_->owner = this;
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  static const ATOM registered = [instance] {
    // The button and the edit box of the common controls' version 6 (the
    // manifest asks for it), drawn in the system's visual style.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    return RegisterFormClass(instance);
  }();
  static_cast<void>(registered);

  // Made at the origin of the primary screen, where it will be centred, so
  // that it takes that monitor's DPI; sized and placed once that is known.
  native_->window = CreateWindowExA(kExStyle, kClassName, kWindowCaption, kStyle, 0, 0, 0, 0,
                                    nullptr, nullptr, instance, nullptr);
  SetWindowLongPtrA(native_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native_));

  // Creation order Label1 (drawn by the form), Button1, Edit1; the tab
  // order is Edit1, then Button1.
  native_->button1 = CreateControl("BUTTON", kButton1Caption, BS_DEFPUSHBUTTON | WS_TABSTOP, 0,
                                   kButton1Id, native_->window);
  native_->edit1 = CreateControl("EDIT", platform::DefaultBitmapFolder().c_str(),
                                 ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, kEdit1Id,
                                 native_->window);
  SetWindowPos(native_->edit1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageA(native_->window, DM_SETDEFID, kButton1Id, 0);

  const UINT dpi = WindowDpi(native_->window);
  native_->LayOut(dpi);
  const SIZE size = FrameSize(dpi);
  // poScreenCenter: the middle of the whole primary screen.
  SetWindowPos(native_->window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);

  form_.FormCreate();
}

MainWindow::~MainWindow() {
  form_.FormDestroy();
  if (IsWindow(native_->window)) {
    SetWindowLongPtrA(native_->window, GWLP_USERDATA, 0);
    DestroyWindow(native_->window);
  }
  DeleteObject(native_->font);
  delete native_;
}

void MainWindow::Show() {
  // As the program was started: a shortcut may ask for it minimised.
  ShowWindow(native_->window, SW_SHOWDEFAULT);
  UpdateWindow(native_->window);
  SetFocus(native_->edit1);
  SendMessageA(native_->edit1, EM_SETSEL, 0, -1);
}

std::string MainWindow::Edit1Text() const {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(native_->edit1)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextA(native_->edit1, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace interactive
