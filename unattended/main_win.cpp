// Velmuro2 on Windows: changes the wallpaper to a random bitmap from the
// folder in its settings file, writes the folder back and ends. It reads no
// command line.

#include "unattended/main_form.h"
#include "platform/diagnostics.h"

int main() {
  platform::SetProgramName("Velmuro2");
  return unattended::Run();
}
