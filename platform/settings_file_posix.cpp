#include "platform/settings_file.h"

namespace platform {

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::FullPath() const { return fileName_; }

std::string TIniFile::ReadString(std::string_view, std::string_view,
                                 std::string_view defaultValue) const {
  return std::string(defaultValue);
}

void TIniFile::WriteString(std::string_view, std::string_view, std::string_view) {}

}  // namespace platform
