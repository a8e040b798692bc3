/*
 * Supplies the real steady clock and sleep behind MonotonicClock.
 */
#include "core/clipboard/monotonic_clock.h"

#include <thread>

namespace quillock {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::seconds duration) const override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<MonotonicClock> system_monotonic_clock() {
  // A function-local static: every caller shares one instance, created once even under concurrent
  // first calls.
  static const std::shared_ptr<MonotonicClock> clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace quillock
