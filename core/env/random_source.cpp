#include "core/env/random_source.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/secret.h"

namespace quillock {

void system_random_bytes(std::span<std::uint8_t> out) {
  // The kernel's pool, read directly: no library state to set up in a
  // process that wants a few bytes. A read may be cut short by a signal or
  // stop at 32 MiB; anything else means there are no secure bytes to be had.
  while (!out.empty()) {
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
}

void SystemRandom::fill(std::span<std::uint8_t> out) { system_random_bytes(out); }

std::uint32_t uniform_below(RandomSource& random, std::uint32_t bound) {
  if (bound == 0) std::abort();
  // 2^32 mod bound, computed without 64-bit arithmetic: the draws below this
  // many values short of 2^32 form whole blocks of `bound` values.
  const std::uint32_t rejected = static_cast<std::uint32_t>(-bound) % bound;
  const std::uint32_t limit = static_cast<std::uint32_t>(0) - rejected;  // 2^32 - rejected, mod 2^32
  for (;;) {
    std::uint8_t bytes[4];
    random.fill(bytes);
    const std::uint32_t x = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                            static_cast<std::uint32_t>(bytes[2]) << 16 |
                            static_cast<std::uint32_t>(bytes[3]) << 24;
    wipe(bytes, sizeof bytes);  // the draws pick password characters
    // rejected == 0 means bound divides 2^32 and every draw is accepted.
    if (rejected == 0 || x < limit) return x % bound;
  }
}

}  // namespace quillock
