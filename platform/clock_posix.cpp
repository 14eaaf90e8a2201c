#include "platform/clock.h"

#include <time.h>

namespace platform {

std::uint32_t UtcMillisecondOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr long long kSecondsPerDay = 24 * 60 * 60;
  const long long second = static_cast<long long>(now.tv_sec) % kSecondsPerDay;
  return static_cast<std::uint32_t>(second * 1000 + now.tv_nsec / 1'000'000);
}

}  // namespace platform
