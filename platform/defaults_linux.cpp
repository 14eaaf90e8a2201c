#include "platform/defaults.h"

namespace platform {

// Where the desktops install their own wallpapers.
const char* const kDefaultBitmapFolder = "/usr/share/backgrounds";

}  // namespace platform
