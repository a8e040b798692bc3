#include "core/env/clock.h"

namespace quillock {

std::int64_t unix_seconds_of(const timespec& ts) {
  // tv_sec is already whole seconds, rounded down, in a 64-bit time_t: no
  // finer unit is ever formed, so no product can overflow. (A count of
  // nanoseconds in 64 bits runs out in April 2262.)
  static_assert(sizeof ts.tv_sec >= sizeof(std::int64_t), "time_t must hold 64-bit seconds");
  return static_cast<std::int64_t>(ts.tv_sec);
}

std::int64_t SystemClock::unix_seconds() const {
  timespec ts{};
  // CLOCK_REALTIME with a valid pointer cannot fail.
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return unix_seconds_of(ts);
}

}  // namespace quillock
