#pragma once
// Test support: environment variables set for one scope and put back as they
// were when it ends, for tests that go through SetDesktopWallpaper, which
// reads the session from the process environment.

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ScopedEnv {
 public:
  // A value of nullopt unsets the variable.
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) Keep(name, value);
  }
  // Every name and value of a map, such as a session's environment.
  template <typename Map>
  explicit ScopedEnv(const Map& values) {
    for (const auto& [name, value] : values) Keep(std::string(name).c_str(), std::optional<std::string>(value));
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Set(it->first.c_str(), it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Keep(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    Set(name, value);
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testsupport
