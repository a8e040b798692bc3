/*
 * Reads the system clock and truncates its time since the epoch to whole seconds.
 */
#include "host/clock.h"

#include <chrono>

namespace quillock::host {

std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace quillock::host
