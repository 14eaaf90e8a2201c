#include "platform/ini_text.h"

namespace platform::ini {

std::optional<std::string> FindValue(std::string_view, std::string_view, std::string_view) {
  return std::nullopt;
}

std::string SetValue(std::string_view text, std::string_view, std::string_view, std::string_view) {
  return std::string(text);
}

std::string QuoteIfNeeded(std::string_view value) { return std::string(value); }

}  // namespace platform::ini
