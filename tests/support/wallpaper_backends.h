#pragma once
// Test support: one desktop's wallpaper backend by its name, so that a test
// can drive that backend alone, whatever the session's detection would pick.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/wallpaper/backend.h"

namespace testsupport {

inline const platform::wallpaper::Backend& BackendNamed(std::string_view name) {
  for (const platform::wallpaper::Backend* backend : platform::wallpaper::Backends()) {
    if (backend->name == name) return *backend;
  }
  throw std::runtime_error("no backend " + std::string(name));
}

}  // namespace testsupport
