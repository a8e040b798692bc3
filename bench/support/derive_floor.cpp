#include "bench/support/derive_floor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "core/vault/vault_crypto.h"

namespace quillock::bench {

// Times one call each of three key-derivation functions on the same password and salt with a
// steady clock, and returns the smallest time in milliseconds.
double fastest_derivation_ms(std::string_view password, std::span<const std::uint8_t> salt) {
  using Clock = std::chrono::steady_clock;
  double fastest = 0;
  bool first = true;
  for (auto derive : {&derive_key, &detail::derive_key_sodium, &detail::derive_key_reference}) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(derive(password, salt));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // The first flag makes the first timing the starting minimum, instead of the zero that fastest
    // starts with.
    fastest = first ? ms : std::min(fastest, ms);
    first = false;
  }
  return fastest;
}

}  // namespace quillock::bench
