#include "platform/diagnostics.h"

#include <cstdio>
#include <string>

namespace platform {
namespace {

std::string& Name() {
  static std::string name = "Velmuro";
  return name;
}

}  // namespace

void SetProgramName(std::string_view name) { Name() = name; }

void SayOnStandardError(std::string_view text) {
  std::string line = Name();
  line += ": ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
