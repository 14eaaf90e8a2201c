#include "platform/defaults.h"

namespace platform {

std::string DefaultBitmapFolder() { return "c:\\windows"; }

}  // namespace platform
