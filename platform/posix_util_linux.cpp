#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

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

void* OpenProgramModule(const std::string& name, std::string& error) {
  error.clear();
  const std::string& folder = ProgramFolder();
  if (folder.empty()) {
    error = "the program's own folder cannot be read";
    return nullptr;
  }
  for (const std::string& candidate :
       {folder + "/" + name, folder + "/" VELMURO_MODULE_FROM_BIN "/" + name,
        folder + "/" VELMURO_MODULE_FROM_HELPER "/" + name}) {
    if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    // A module that is there but does not load says more than one missing.
    const std::string reason = dlerror();
    if (error.empty() || access(candidate.c_str(), F_OK) == 0) error = reason;
  }
  return nullptr;
}

}  // namespace platform::posix
