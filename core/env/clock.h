#pragma once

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
