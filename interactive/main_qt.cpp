// Velmuro1: a small window in which the user names a folder and, with each
// press of "&Change", makes a random bitmap from it the wallpaper. It reads
// no command line.

#include <QApplication>
#include <cstdio>

#include "interactive/main_window_qt.h"
#include "platform/display.h"

int main() {
  // Without a display the toolkit would abort the process with a message
  // about plugins: say what is missing instead.
  if (!platform::PrepareGraphicalDisplay()) {
    std::fputs(
        "Velmuro1: no graphical display is available (no Wayland compositor or X server "
        "answers at WAYLAND_DISPLAY or DISPLAY)\n",
        stderr);
    return 1;
  }

  static int argc = 1;
  static char name[] = "Velmuro1";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmuro"));
  // On Wayland the desktop finds the menu entry, and so the icon, of a
  // window by this name: the entry's file name without ".desktop".
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.velmuro.Velmuro"));

  interactive::MainWindow window;
  window.show();
  return QApplication::exec();
}
