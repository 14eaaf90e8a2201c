#pragma once
// The window of Velmuro1 drawn with plain Win32: a dialog-framed top-level
// window whose controls the dialog manager drives (Tab, Enter, the Alt
// mnemonics). It only shows the controls and forwards their events; the
// handlers are TMainForm's.

#include <string>

#include "interactive/main_form.h"

namespace platform {
class Application;
}

namespace interactive {

class MainWindow final : private MainFormControls {
 public:
  // Creates the window and its controls, hidden and centred on the screen,
  // and runs FormCreate. Closing the window asks `application` to end.
  explicit MainWindow(platform::Application& application);
  // Runs FormDestroy.
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window with the focus in Edit1.
  void Show();

  // The window's system handles and its message handling, kept out of this
  // header.
  struct Native;

 private:
  std::string Edit1Text() const override;

  platform::Application& application_;
  Native* native_;
  TMainForm form_;
};

}  // namespace interactive
