#include "platform/defaults.h"

namespace platform {

const char* const kDefaultBitmapFolder = "c:\\windows";

}  // namespace platform
