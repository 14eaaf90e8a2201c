#include "platform/prefault.h"

// The dear first-touch faults were measured on Linux guests: here pages fault
// in as they are touched.

namespace platform {

void PrefaultForWriting(void*, std::size_t) noexcept {}

}  // namespace platform
