#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace quillock {

// Decodes a base32 secret as users type it (White_Space trimmed, full upper
// casing, "=" ends it); any other character: InvalidTotpSecret.
Result<std::vector<std::uint8_t>> decode_base32_secret(std::string_view secret);

// Six-digit RFC 6238 code (HMAC-SHA1, 30-second steps) for Unix time `now`.
std::string generate_totp(const std::vector<std::uint8_t>& key, std::int64_t now);

// decode_base32_secret + generate_totp at `now`.
Result<std::string> generate_totp_code(std::string_view secret, std::int64_t now);

// Seconds left in the current 30-second step at `now`.
std::uint64_t get_totp_remaining(std::int64_t now);

}  // namespace quillock
