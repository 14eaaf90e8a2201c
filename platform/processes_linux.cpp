#include "platform/processes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/atomic_file.h"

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

std::optional<ProcessStatus> ReadProcessStatus(long pid) {
  std::string stat;
  if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", stat) || stat.empty()) return std::nullopt;
  // The name (field 2) may hold blanks and parentheses: count from its end.
  const std::size_t afterName = stat.rfind(')');
  if (afterName == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;  // fields[0] is field 3, the state
  std::string_view rest = std::string_view(stat).substr(afterName + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  if (fields.size() < 20) return std::nullopt;
  auto number = [&](int field) { return std::strtoull(std::string(fields[field - 3]).c_str(), nullptr, 10); };
  ProcessStatus status;
  status.state = fields[0].empty() ? '?' : fields[0][0];
  status.cpuTime = number(14) + number(15);
  status.startTime = number(22);
  return status;
}

namespace {

std::vector<std::string> NulSeparated(long pid, const char* file) {
  std::string text;
  std::vector<std::string> parts;
  if (!ReadFile("/proc/" + std::to_string(pid) + "/" + file, text)) return parts;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    parts.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::string> ProcessArguments(long pid) { return NulSeparated(pid, "cmdline"); }
std::vector<std::string> ProcessEnvironment(long pid) { return NulSeparated(pid, "environ"); }

}  // namespace platform::posix
