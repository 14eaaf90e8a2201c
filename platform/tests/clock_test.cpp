// The clock against the system's own reading of the time, in UTC whatever
// time zone the user is in.

#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"

namespace {

// The millisecond of the UTC day from the standard library, read before and
// after the clock; the clock's reading must fall between them.
void ExpectBetweenTwoReadings(const std::string& zone) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::uint32_t now = platform::UtcMillisecondOfDay();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  constexpr long long kDay = 86'400'000;
  ASSERT_LT(now, kDay) << zone;
  // Midnight may fall between the readings: compare on the circle of the day.
  const long long early = before % kDay, late = after % kDay;
  const bool inside = early <= late ? (now >= early && now <= late) : (now >= early || now <= late);
  EXPECT_TRUE(inside) << zone << ": " << early << " <= " << now << " <= " << late;
}

TEST(ClockPosix, GivesTheMillisecondOfTheDayInUtcInEveryTimeZone) {
  // Zones far from UTC either way, with and without summer time, in the
  // tz database's and in POSIX's own spelling; a local time would be hours
  // off in each of them.
  for (const char* zone : {"UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago", "America/St_Johns",
                           "Asia/Kathmandu", "ABC+11:30", "XYZ-13:45", "no/such/zone"}) {
    const testsupport::ScopedEnv tz{{"TZ", std::string(zone)}};
    tzset();
    ExpectBetweenTwoReadings(zone);
  }
  tzset();
}

}  // namespace
