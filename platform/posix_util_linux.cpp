#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/posix_util.h"

namespace platform::posix {

std::vector<long> ProcessesNamed(std::string_view name, unsigned uid) {
  std::vector<long> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const std::string comm = std::string(name) + "\n";
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0 || info.st_uid != uid) continue;
    std::string text;
    // A process that ended meanwhile reads as missing: not a match.
    if (ReadFile(dir + "/comm", text) && text == comm) found.push_back(std::stol(entry->d_name));
  }
  closedir(proc);
  return found;
}

std::vector<std::string> ProcessArguments(long pid) {
  std::string text;
  std::vector<std::string> arguments;
  if (!ReadFile("/proc/" + std::to_string(pid) + "/cmdline", text)) return arguments;
  // Each argument ends in a NUL; the last one's may be missing.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

const std::string& ProgramFolder() {
  static const std::string folder = [] {
    char buffer[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (size <= 0) return std::string();
    const std::string path(buffer, static_cast<std::size_t>(size));
    return path.substr(0, path.rfind('/'));
  }();
  return folder;
}

}  // namespace platform::posix
