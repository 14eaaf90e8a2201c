#pragma once
// Application: the process-wide object that owns the title and the event
// loop of a program.
//
// Termination is a request posted to the loop: Terminate() returns at once,
// and Run() ends when the loop reaches the request. The forms are shown by
// their own windows, so the application has no switch for that: a program
// whose main form has no window (Velmuro2) shows none.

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

  // Keeps the application's own top-level window, and so its task bar
  // button, hidden. Does nothing on every platform today: on Windows the
  // programs make no application window (Velmuro1's only top-level window is
  // its main form, Velmuro2 has none), and elsewhere a program has no such
  // window at all. Velmuro2 calls it where its start-up order places it.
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

  // Makes the exit status 1: the run failed for a reason told already.
  void Fail() { failed_ = true; }

  // 0, or 1 once the run failed or a message could not be shown in a box
  // and went to standard error only.
  int ExitCode() const { return failed_ || messageLost_ ? 1 : 0; }

 private:
  bool failed_ = false;
  bool messageLost_ = false;
  std::string title_;
};

}  // namespace platform
