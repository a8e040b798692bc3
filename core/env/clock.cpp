#include "core/env/clock.h"

#include <chrono>

namespace quillock {

std::int64_t SystemClock::unix_seconds() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quillock
