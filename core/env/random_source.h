#pragma once

#include <cstdint>
#include <span>

namespace quillock {

// Bytes from the operating system's CSPRNG (getrandom(2)). A
// failure to produce secure bytes ends the process: nothing may fall back
// to weaker randomness.
void system_random_bytes(std::span<std::uint8_t> out);

// Where random bytes come from. The default reads the operating-system
// seeded CSPRNG; tests pass a fixed sequence.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

// system_random_bytes behind the interface.
class SystemRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override;
};

// A uniform integer in [0, bound) by rejection sampling over 32-bit draws:
// draws in the top partial block of 2^32 are redrawn, so the final
// remainder carries no bias.
// REQUIRES: 0 < bound <= 2^32 - 1.
std::uint32_t uniform_below(RandomSource& random, std::uint32_t bound);

}  // namespace quillock
