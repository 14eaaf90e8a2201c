#include "platform/application.h"

#include <windows.h>

// The programs have no application window of their own: Velmuro2 runs with
// no window at all, and Velmuro1's only top-level window is its main form.
// So there is nothing to hide, and the loop is the thread's message loop,
// ended by the WM_QUIT that Terminate posts. Every top-level window of ours
// is a dialog: the dialog manager gets the keys first (Tab, Enter, the Alt
// mnemonics).

namespace platform {

Application::Application() = default;
Application::~Application() = default;

void Application::HideApplicationWindow() {}

void Application::Initialize() {}

void Application::Terminate() { PostQuitMessage(0); }

void Application::Run() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    const HWND window = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (window != nullptr && IsDialogMessageA(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace platform
