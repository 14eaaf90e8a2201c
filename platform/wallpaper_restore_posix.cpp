#include "platform/wallpaper_backend.h"

namespace platform::wallpaper {

void RememberForNextLogin(const std::string&, const Environment&) {}

}  // namespace platform::wallpaper
