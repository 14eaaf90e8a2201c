// Velmuro1: a small window in which the user names a folder and, with each
// press of "&Change", makes a random bitmap from it the wallpaper. It answers
// --help and --version without a display, and takes no arguments of its own
// beyond the toolkit's standard options.

#include <QApplication>
#include <QIcon>
#include <cstdlib>

#include "interactive/main_window_qt.h"
#include "platform/command_line.h"
#include "platform/diagnostics.h"
#include "platform/toolkit_platform.h"

namespace {

constexpr char kAbout[] =
    "Opens a small window with a folder box: every press of Change makes a bitmap\n"
    "picked at random from that folder the desktop wallpaper. It keeps no settings\n"
    "file; on a desktop that does not keep the wallpaper itself (sway, other X11\n"
    "window managers) it records the bitmap for the next login.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "  -V, --version  show the version and end\n"
    "\n"
    "The toolkit's standard options (-platform, -display, -style, -reverse...)\n"
    "are accepted. The manual page Velmuro1(1) says more.\n";

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramDescription program{"Velmuro1", VELMURO_VERSION, kAbout,
                                             platform::kToolkitOptions};
  // Read before the toolkit starts: help and errors need no display.
  const platform::CommandLineAnswer answer = platform::ReadMainArguments(argc, argv, program);
  if (answer.exitStatus) {
    platform::PrintAnswer(answer);
    return *answer.exitStatus;
  }
  // The display check below looks where the toolkit will.
  for (const auto& [option, value] : answer.toolkitOptions) {
    if (option == "-platform") setenv("QT_QPA_PLATFORM", value.c_str(), 1);
    if (option == "-display") setenv("DISPLAY", value.c_str(), 1);
  }

  // Without a display the toolkit would abort the process with a message
  // about plugins: say what is missing instead.
  if (!platform::PrepareToolkitPlatform()) {
    platform::SayOnStandardError(
        "no graphical display is available (no Wayland compositor or X server answers at WAYLAND_DISPLAY or "
        "DISPLAY)");
    return 1;
  }

  static char name[] = "Velmuro1";
  if (argc > 0) argv[0] = name;
  QApplication application(argc, argv);
  // The toolkit removed what it read: anything left is an option the list
  // above lets through but this toolkit's version does not know.
  if (argc > 1) {
    platform::PrintAnswer(platform::UsageError(argv[1], program));
    return 2;
  }
  QApplication::setApplicationName(QStringLiteral("Velmuro"));
  // On Wayland the desktop finds the menu entry, and so the icon, of a
  // window by this name: the entry's file name without ".desktop".
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.velmuro.Velmuro"));
  // The window's icon (title bars, task lists on X11): the icon theme's, by
  // the same name; where the theme has none the toolkit can draw, the one
  // built into the program.
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("io.github.velmuro.Velmuro"), QIcon(QStringLiteral(":/velmuro/velmuro.ico"))));

  interactive::MainWindow window;
  window.show();
  return QApplication::exec();
}
