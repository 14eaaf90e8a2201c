/*
 * Fetches a function from the X11 module by name, calls it through its C signature, and turns the
 * malloc'ed strings it returns into a DisplayLayout or a reason for the user. DISPLAY is checked
 * first, so the module is not loaded when it is unset.
 */
#include "platform/wallpaper/x11_display.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/program_files.h"
#include "platform/wallpaper/x11_module.h"

namespace platform::wallpaper {

void* X11ModuleFunction(const char* symbol, std::string& failure) {
  std::string error;
  void* module = posix::OpenProgramModule(kX11ModuleName, error);
  void* function = module != nullptr ? dlsym(module, symbol) : nullptr;
  if (function == nullptr) {
    // dlerror() describes the failed dlsym; when the module itself did not load, `error` holds the
    // reason instead.
    failure = "the X11 module cannot be loaded (" + (module != nullptr ? std::string(dlerror()) : error) + ")";
  }
  return function;
}

std::string DisplayNotSet(const std::string& desktopManager) {
  return "DISPLAY is not set, and " + desktopManager +
         ", the desktop manager, needs it to be reached (for a timer or cron, pass the session's DISPLAY)";
}

Result DescribeDisplay(const Environment& env, const std::string& desktopManager, DisplayLayout& layout) {
  const std::string display = EnvValue(env, "DISPLAY");
  if (display.empty()) return {Outcome::kUnavailable, DisplayNotSet(desktopManager)};
  std::string failure;
  const auto describe = reinterpret_cast<X11DescribeDisplay>(X11ModuleFunction(kX11DescribeDisplaySymbol, failure));
  if (describe == nullptr) return {Outcome::kFailed, failure};
  char* monitors = nullptr;
  char* said = nullptr;
  int workspaces = 0;
  const int outcome = describe(display.c_str(), &monitors, &workspaces, &said);
  // Copied before the frees below; either pointer may be null, which becomes an empty string.
  const std::string names = monitors != nullptr ? monitors : "";
  const std::string reason = said != nullptr ? said : "";
  std::free(monitors);
  std::free(said);
  if (outcome != kX11Applied) {
    return {Outcome::kUnavailable, "DISPLAY=" + display + " cannot be reached (" + reason + "), and " +
                                       desktopManager + ", the desktop manager, needs it"};
  }
  // Reached only on success, so a failed call leaves the caller's layout untouched.
  layout = {};
  // A line feed ends each name rather than separating them: "DP-1\n\n" gives "DP-1" and "", an
  // unnamed monitor, with no extra entry after the last.
  for (std::size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos; start = end + 1) {
    layout.monitors.push_back(names.substr(start, end - start));
  }
  layout.workspaces = workspaces;
  return {Outcome::kApplied, {}};
}

}  // namespace platform::wallpaper
