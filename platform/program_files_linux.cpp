#include "platform/program_files.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::posix {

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

namespace {

// Where a file that comes with this program may be, in order: beside it (the
// build tree), then in each installed folder, given relative to the
// program's. Empty when the program's folder cannot be read.
std::vector<std::string> BesideProgram(const std::string& name, std::initializer_list<const char*> installed) {
  const std::string& folder = ProgramFolder();
  if (folder.empty()) return {};
  std::vector<std::string> candidates = {folder + "/" + name};
  for (const char* relative : installed) {
    candidates.push_back(std::filesystem::path(folder + "/" + relative + "/" + name).lexically_normal().string());
  }
  return candidates;
}

}  // namespace

std::string HelperProgram(const std::string& name) {
  for (const std::string& path : BesideProgram(name, {VELMURO_HELPER_FROM_BIN})) {
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

void* OpenProgramModule(const std::string& name, std::string& error) {
  error = "the program's own folder cannot be read";
  const std::vector<std::string> candidates =
      BesideProgram(name, {VELMURO_MODULE_FROM_BIN, VELMURO_MODULE_FROM_HELPER});
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (void* module = dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    // A module that is there but does not load says more than one missing.
    const std::string reason = dlerror();
    if (i == 0 || access(candidates[i].c_str(), F_OK) == 0) error = reason;
  }
  return nullptr;
}

}  // namespace platform::posix
