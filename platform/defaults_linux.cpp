#include "platform/defaults.h"

#include <filesystem>

#include "platform/program_files.h"

namespace platform {

std::string DefaultBitmapFolder() {
  const std::string& programFolder = posix::ProgramFolder();
  // A program that cannot find itself (no /proc) offers the folder where the
  // desktops install their own wallpapers.
  if (programFolder.empty()) return "/usr/share/backgrounds";
  // VELMURO_BITMAPS_FROM_BIN comes from data/CMakeLists.txt, which installs
  // the bitmaps and draws them into the build tree.
  return std::filesystem::path(programFolder + "/" + VELMURO_BITMAPS_FROM_BIN).lexically_normal().string();
}

}  // namespace platform
