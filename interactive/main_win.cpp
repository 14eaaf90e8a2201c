// Velmuro1: a small window in which the user names a folder and, with each
// press of "&Change", makes a random bitmap from it the wallpaper. It reads
// no command line.

#include "interactive/main_window_win.h"
#include "platform/application.h"
#include "platform/diagnostics.h"

int main() {
  platform::SetProgramName("Velmuro1");
  platform::Application application;
  application.Initialize();
  application.SetTitle("Velmuro");
  {
    interactive::MainWindow window(application);
    window.Show();
    application.Run();
  }  // halt: the form is destroyed
  return application.ExitCode();
}
