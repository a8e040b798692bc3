#pragma once

#include <time.h>

#include <cstdint>

namespace quillock {

// Wall-clock time for stamping records and new vault headers. The application
// passes the system clock; tests pass a fixed one.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current time as whole Unix seconds (UTC).
  virtual std::int64_t unix_seconds() const = 0;
};

// Whole Unix seconds of a time read from the system clock: the fraction is
// dropped (rounded down), and any time a 64-bit time_t holds comes out
// right, years after 2262 included.
std::int64_t unix_seconds_of(const timespec& ts);

// CLOCK_REALTIME through unix_seconds_of.
class SystemClock final : public Clock {
 public:
  std::int64_t unix_seconds() const override;
};

// A clock that reads what it was set to.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t seconds) : seconds_(seconds) {}
  std::int64_t unix_seconds() const override { return seconds_; }
  void set(std::int64_t seconds) { seconds_ = seconds; }

 private:
  std::int64_t seconds_;
};

}  // namespace quillock
