#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillock::bench {

// The derivation's share of a floor: the fastest warm Argon2id derivation of
// `password` and `salt` this process can run now, in milliseconds, over
// every code the vault store has (its own block code and both libraries).
double fastest_derivation_ms(std::string_view password, std::span<const std::uint8_t> salt);

}  // namespace quillock::bench
