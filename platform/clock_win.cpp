#include "platform/clock.h"

#include <windows.h>

namespace platform {

std::uint32_t UtcMillisecondOfDay() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  return ((now.wHour * 60u + now.wMinute) * 60u + now.wSecond) * 1000u + now.wMilliseconds;
}

}  // namespace platform
