// Where a desktop keeps no wallpaper, the applied path is written to
// $XDG_CONFIG_HOME/velmuro/last-wallpaper, and an autostart entry runs the
// restoring program at each login, which applies that path again.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/program_files.h"
#include "platform/wallpaper/restore.h"

namespace platform {
namespace wallpaper {
namespace {

constexpr const char* kRestoreProgram = "velmuro-restore";

std::string LastWallpaperFile() { return posix::ConfigFolder() + "/velmuro/last-wallpaper"; }

// One quoted argument of an Exec line: inside double quotes `"`, `` ` ``,
// `$` and `\` take a backslash, and `%` is doubled so that it is no field
// code. The result is then written as a key file string, whose own escapes
// come on top.
std::string ExecValue(const std::string& program) {
  std::string quoted = "\"";
  for (const char ch : program) {
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    if (ch == '%') quoted += '%';
    quoted += ch;
  }
  quoted += '"';
  std::string value;
  for (const char ch : quoted) {
    switch (ch) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += ch;
    }
  }
  return value;
}

void Warn(const std::string& what) {
  std::fprintf(stderr, "Velmuro: the wallpaper will not come back at the next login: %s\n", what.c_str());
}

}  // namespace

void RememberForNextLogin(const std::string& path) {
  const std::string store = LastWallpaperFile();
  // The line feed ends the record, so a name that ends in one reads back whole.
  if (!posix::MakeFolders(posix::FolderOf(store)) || !posix::ReplaceFile(store, path + "\n", 0600)) {
    Warn("cannot write " + store + " (" + std::strerror(errno) + ")");
    return;
  }

  // An entry already there is left alone: the user may have turned it off
  // (Hidden=true) or changed it.
  const std::string autostart = posix::ConfigFolder() + "/autostart";
  const std::string entry = autostart + "/velmuro-restore.desktop";
  struct stat status {};
  if (lstat(entry.c_str(), &status) == 0) return;
  const std::string program = posix::HelperProgram(kRestoreProgram);
  if (program.empty()) {
    Warn(std::string("the program ") + kRestoreProgram + " was not found beside this one");
    return;
  }
  // Desktops that keep their own wallpaper must not be set back to this one.
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Velmuro wallpaper restore\n"
      "Comment=Puts back the wallpaper last set on a desktop that does not keep it\n"
      "Exec=" + ExecValue(program) + "\n"
      "NoDisplay=true\n"
      "NotShowIn=GNOME;Unity;Pantheon;Budgie;KDE;X-Cinnamon;MATE;XFCE;LXQt;LXDE;\n"
      "X-GNOME-Autostart-enabled=true\n";
  if (!posix::MakeFolders(autostart) || !posix::ReplaceFile(entry, text, 0644)) {
    Warn("cannot write " + entry + " (" + std::strerror(errno) + ")");
  }
}

}  // namespace wallpaper

std::optional<std::string> RememberedWallpaper() {
  std::string path;
  if (!posix::ReadFile(wallpaper::LastWallpaperFile(), path)) return std::nullopt;
  // One line feed ends the record; a file written by hand may lack it.
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace platform
