#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::posix {

std::string ConfigFolder(std::string_view configHome, std::string_view home) {
  if (configHome.starts_with('/')) return std::string(configHome);
  if (home.empty()) {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : "";
  }
  return std::string(home) + "/.config";
}

std::string ConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  return ConfigFolder(config != nullptr ? config : "", home != nullptr ? home : "");
}

std::string WaylandSocket(std::string_view display, std::string_view runtimeDir) {
  if (display.starts_with('/')) return std::string(display);
  if (runtimeDir.empty()) return {};
  return std::string(runtimeDir) + "/" + std::string(display.empty() ? "wayland-0" : display);
}

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

bool MakeFolders(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  const std::string parent = FolderOf(path);
  if (parent == path || !MakeFolders(parent)) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::optional<std::string> AbsolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return std::nullopt;
  std::string result = cwd;
  std::free(cwd);
  if (path.empty()) return result;
  return result + (result.ends_with('/') ? "" : "/") + path;
}

}  // namespace platform::posix
