#pragma once
// Application: the process-wide object that owns the title, the main form's
// visibility and the event loop of a program.
//
// Termination is a request posted to the loop: Terminate() returns at once,
// and Run() ends when the loop reaches the request.

#include <exception>
#include <string>
#include <string_view>

namespace platform {

class Application {
 public:
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Whether Run() shows the main form. Set it before Initialize().
  void SetShowMainForm(bool show) { showMainForm_ = show; }
  bool ShowMainForm() const { return showMainForm_; }

  // Keeps the application's own top-level window (and so its task bar
  // button) hidden. A no-op where the platform gives a program none.
  void HideApplicationWindow();

  void Initialize();

  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::string& Title() const { return title_; }

  // Posts the termination request.
  void Terminate();

  // Runs the event loop until the termination request arrives.
  void Run();

  // Shows an error raised inside a form's handler: an error box captioned
  // with the title, the message ending in a full stop.
  void ShowException(const std::exception& error);

  // Shows a modal error message (see ShowErrorMessage).
  void ShowError(std::string_view caption, std::string_view text);

  // 0, or 1 once a message could not be shown in a box and went to
  // standard error only.
  int ExitCode() const { return messageLost_ ? 1 : 0; }

 private:
  bool messageLost_ = false;
  bool showMainForm_ = true;
  bool terminateRequested_ = false;
  std::string title_;
};

}  // namespace platform
