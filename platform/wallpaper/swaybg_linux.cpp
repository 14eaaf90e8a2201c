#include "platform/wallpaper/swaybg.h"

#include <optional>
#include <string_view>

#include "platform/ascii.h"
#include "platform/processes.h"

namespace platform::wallpaper {
namespace {

// A placement swaybg takes, lower-cased (sway accepts any case and passes it
// on as written), or empty.
std::string Mode(std::string_view given) {
  const std::string mode = LowerAscii(given);
  const bool known = mode == "stretch" || mode == "fill" || mode == "fit" || mode == "center" || mode == "tile";
  return known ? mode : std::string();
}

}  // namespace

std::vector<SwaybgProcess> RunningSwaybg(unsigned uid, const std::function<bool(const SwaybgProcess&)>& belongs) {
  std::vector<SwaybgProcess> found;
  for (const long pid : posix::ProcessesNamed("swaybg", uid)) {
    const std::optional<posix::ProcessStatus> status = posix::ReadProcessStatus(pid);
    if (!status || status->state == 'Z') continue;
    SwaybgProcess process{pid, status->startTime, posix::ProcessArguments(pid),
                          ParseEnvironment(posix::ProcessEnvironment(pid))};
    if (belongs(process)) found.push_back(std::move(process));
  }
  return found;
}

std::string SwaybgPlacement(const std::vector<SwaybgProcess>& running) {
  const SwaybgProcess* newest = nullptr;
  for (const SwaybgProcess& process : running) {
    if (newest == nullptr || process.startTime >= newest->startTime) newest = &process;
  }
  if (newest == nullptr) return "fill";
  const std::vector<std::string>& args = newest->arguments;
  std::string first, output = "*";
  // Every option swaybg is given here takes a value, so options and values
  // alternate; a file named "-o" stays a value. Options before the first
  // "-o" are those of every output.
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::string& option = args[i];
    const std::string& value = args[i + 1];
    if (option == "-o" || option == "--output") output = value;
    const std::string mode = option == "-m" || option == "--mode" ? Mode(value) : std::string();
    if (mode.empty()) continue;
    if (output == "*") return mode;
    if (first.empty()) first = mode;
  }
  return first.empty() ? "fill" : first;
}

}  // namespace platform::wallpaper
