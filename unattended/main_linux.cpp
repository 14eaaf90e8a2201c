// Velmuro2 on Linux: changes the wallpaper to a random bitmap from the folder
// in its settings file, writes the folder back and ends. It answers --help
// and --version, and refuses any other argument before touching anything.

#include "platform/command_line.h"
#include "unattended/main_form.h"

namespace {

constexpr char kAbout[] =
    "Makes a bitmap picked at random from the folder in the settings file the\n"
    "desktop wallpaper, writes the folder back to the settings file and ends.\n"
    "It shows no window unless something went wrong, so it suits a login entry\n"
    "or a timer (velmuro.timer).\n"
    "\n"
    "The settings file is $XDG_CONFIG_HOME/Velmuro2.ini (~/.config/Velmuro2.ini\n"
    "by default), key Folder in the section [Bitmap folder]; without it the\n"
    "folder is the bitmaps that come with Velmuro, share/velmuro/bitmaps beside\n"
    "the program's bin folder (/usr/share/velmuro/bitmaps for the package).\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "  -V, --version  show the version and end\n"
    "\n"
    "The manual page Velmuro2(1) says more.\n";

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramDescription program{"Velmuro2", VELMURO_VERSION, kAbout, {}};
  const platform::CommandLineAnswer answer = platform::ReadMainArguments(argc, argv, program);
  if (answer.exitStatus) {
    platform::PrintAnswer(answer);
    return *answer.exitStatus;
  }
  return unattended::Run();
}
