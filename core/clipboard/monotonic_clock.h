#pragma once

#include <chrono>
#include <memory>

namespace quillock {

// The monotonic clock of the clipboard countdown and the clearing delay;
// tests pass a clock they move by hand.
class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  virtual time_point now() const = 0;
  // Blocks the calling thread for `duration` of this clock.
  virtual void sleep_for(std::chrono::seconds duration) const = 0;
};

// std::chrono::steady_clock and a real sleep.
std::shared_ptr<MonotonicClock> system_monotonic_clock();

}  // namespace quillock
