#include "interactive/main_window_win.h"

#include <windows.h>

#include "platform/application.h"
#include "platform/defaults.h"

namespace interactive {
namespace {

// Positions and sizes in pixels at 96 dots per inch; on a denser screen the
// system scales the whole window, so the layout stays as drawn.
constexpr SIZE kClientSize{185, 105};
constexpr RECT kLabel1Rect{12, 8, 12 + 64, 8 + 13};
constexpr RECT kButton1Rect{55, 64, 55 + 75, 64 + 25};
constexpr RECT kEdit1Rect{12, 24, 12 + 161, 24 + 21};
constexpr int kFontHeight = -11;  // 8 points at 96 dots per inch
constexpr int kButton1Id = 100;
constexpr int kEdit1Id = 101;
constexpr char kClassName[] = "VelmuroMainForm";

// A bsDialog frame: caption, system menu and close box, no minimise or
// maximise box, not resizable.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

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
void PaintLabel1(HWND window, HFONT font) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  const HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  RECT rect = kLabel1Rect;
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

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_PAINT:
        PaintLabel1(window, font);
        return 0;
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

HWND CreateControl(const char* className, const char* text, DWORD style, DWORD exStyle,
                   const RECT& rect, int id, HWND parent, HFONT font) {
  const HWND control = CreateWindowExA(
      exStyle, className, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
      rect.right - rect.left, rect.bottom - rect.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

}  // namespace

MainWindow::MainWindow(platform::Application& application)
    : application_(application), native_(new Native), form_(*this) {
  native_->owner = this;
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  static const ATOM registered = RegisterFormClass(instance);
  static_cast<void>(registered);

  RECT frame{0, 0, kClientSize.cx, kClientSize.cy};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // poScreenCenter: the middle of the whole primary screen.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  native_->window = CreateWindowExA(kExStyle, kClassName, kWindowCaption, kStyle, left, top,
                                    width, height, nullptr, nullptr, instance, nullptr);
  SetWindowLongPtrA(native_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native_));

  native_->font = CreateFontA(kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                              DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
  SendMessageA(native_->window, WM_SETFONT, reinterpret_cast<WPARAM>(native_->font), FALSE);

  // Creation order Label1 (drawn by the form), Button1, Edit1; the tab
  // order is Edit1, then Button1.
  native_->button1 = CreateControl("BUTTON", kButton1Caption, BS_DEFPUSHBUTTON | WS_TABSTOP, 0,
                                   kButton1Rect, kButton1Id, native_->window, native_->font);
  native_->edit1 = CreateControl("EDIT", platform::kDefaultBitmapFolder,
                                 ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, kEdit1Rect,
                                 kEdit1Id, native_->window, native_->font);
  SetWindowPos(native_->edit1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageA(native_->window, DM_SETDEFID, kButton1Id, 0);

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
