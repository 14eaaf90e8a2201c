#include "platform/wallpaper/environment.h"

#include "platform/ascii.h"

extern char** environ;

namespace platform::wallpaper {

Environment CurrentEnvironment() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view item(*entry);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) env.emplace(item.substr(0, eq), item.substr(eq + 1));
  }
  return env;
}

std::string EnvValue(const Environment& env, std::string_view name) {
  const auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

std::vector<std::string> DesktopNames(const Environment& env) {
  std::string value = EnvValue(env, "XDG_CURRENT_DESKTOP");
  // sway often runs without a desktop name of its own; its socket tells.
  if (value.empty() && !EnvValue(env, "SWAYSOCK").empty()) value = "sway";
  if (value.empty()) value = EnvValue(env, "DESKTOP_SESSION");
  if (value.empty()) value = EnvValue(env, "XDG_SESSION_DESKTOP");
  std::string_view source = value;
  std::vector<std::string> names;
  while (!source.empty()) {
    const std::size_t colon = source.find(':');
    const std::string_view name = source.substr(0, colon);
    if (!name.empty()) names.push_back(LowerAscii(name));
    if (colon == std::string_view::npos) break;
    source.remove_prefix(colon + 1);
  }
  return names;
}

bool HasDesktop(const std::vector<std::string>& names, std::span<const std::string_view> wanted) {
  for (const std::string& name : names) {
    for (std::string_view w : wanted) {
      if (name == w) return true;
    }
  }
  return false;
}

bool HasDesktop(const std::vector<std::string>& names, std::initializer_list<std::string_view> wanted) {
  return HasDesktop(names, std::span<const std::string_view>(wanted.begin(), wanted.size()));
}

}  // namespace platform::wallpaper
