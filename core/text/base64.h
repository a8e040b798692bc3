#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillock {

// Standard base64 alphabet with "=" padding to a multiple of four.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict decoding: exactly the padding the encoder writes, no character
// outside the alphabet (no whitespace, no URL-safe letters) and no non-zero
// bits left over in the last character. Any other text gives nullopt, so
// every byte string has exactly one accepted text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quillock
