// Where a desktop keeps no wallpaper, the applied path is written to
// $XDG_CONFIG_HOME/velmuro/last-wallpaper, and an autostart entry runs the
// restoring program at each login, which applies that path again.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/restore.h"

namespace platform {
namespace wallpaper {
namespace {

constexpr const char* kRestoreProgram = "velmuro-restore";

// $XDG_CONFIG_HOME when it holds an absolute path, otherwise ~/.config.
std::string ConfigFolder(const Environment& env) {
  const auto config = env.find("XDG_CONFIG_HOME");
  if (config != env.end() && !config->second.empty() && config->second[0] == '/') return config->second;
  const auto home = env.find("HOME");
  if (home != env.end() && !home->second.empty()) return home->second + "/.config";
  const passwd* user = getpwuid(getuid());
  return std::string(user != nullptr ? user->pw_dir : "") + "/.config";
}

std::string LastWallpaperFile(const Environment& env) { return ConfigFolder(env) + "/velmuro/last-wallpaper"; }

bool MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) errno = error.value();
  return !error;
}

// Replaces `path` as a whole or not at all.
bool WriteWhole(const std::string& path, const std::string& text, mode_t mode) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) done += static_cast<std::size_t>(written);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int cause = errno;
    unlink(temporary.c_str());
    errno = cause;
  }
  return ok;
}

// The restoring program: beside the running program in the build tree, in
// the helper folder once installed. Empty when neither is there.
std::string RestoreProgram() {
  char buffer[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (size <= 0) return {};
  const std::filesystem::path folder = std::filesystem::path(std::string(buffer, size)).parent_path();
  for (const std::filesystem::path& candidate :
       {folder / kRestoreProgram, folder / VELMURO_RESTORE_FROM_BIN / kRestoreProgram}) {
    const std::string path = candidate.lexically_normal().string();
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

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

void RememberForNextLogin(const std::string& path, const Environment& env) {
  const std::string store = LastWallpaperFile(env);
  // The line feed ends the record, so a name that ends in one reads back whole.
  if (!MakeFolders(store.substr(0, store.rfind('/'))) || !WriteWhole(store, path + "\n", 0600)) {
    Warn("cannot write " + store + " (" + std::strerror(errno) + ")");
    return;
  }

  // An entry already there is left alone: the user may have turned it off
  // (Hidden=true) or changed it.
  const std::string autostart = ConfigFolder(env) + "/autostart";
  const std::string entry = autostart + "/velmuro-restore.desktop";
  struct stat status {};
  if (lstat(entry.c_str(), &status) == 0) return;
  const std::string program = RestoreProgram();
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
  if (!MakeFolders(autostart) || !WriteWhole(entry, text, 0644)) {
    Warn("cannot write " + entry + " (" + std::strerror(errno) + ")");
  }
}

}  // namespace wallpaper

std::optional<std::string> RememberedWallpaper() {
  std::ifstream in(wallpaper::LastWallpaperFile(wallpaper::CurrentEnvironment()), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string path = text.str();
  // One line feed ends the record; a file written by hand may lack it.
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace platform
