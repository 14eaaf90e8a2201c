#pragma once
// Clock: the current time of day in UTC, as the system reports it.

#include <cstdint>

namespace platform {

// Milliseconds since midnight UTC, 0 to 86'399'999.
std::uint32_t UtcMillisecondOfDay();

}  // namespace platform
