#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/base/secret.h"

namespace quillock {

// Decodes a base32 secret (alphabet A-Z 2-7) as users type it: White_Space
// trimmed at both ends, full Unicode upper casing, "=" ends the walk
// whatever follows. Any other character before the first "=" fails with
// InvalidTotpSecret (no partial key). Left-over bits (0 to 7) are dropped;
// neither length nor padding is checked, so the key may be empty.
Result<SecretBytes> decode_base32_secret(std::string_view secret);

// Six-digit RFC 6238 code (HMAC-SHA1, 30-second steps from the Unix epoch)
// for Unix time `now` in whole seconds. Any key length, empty included.
std::string generate_totp(std::span<const std::uint8_t> key, std::int64_t now);

// decode_base32_secret + generate_totp at `now`: the code, or InvalidTotpSecret.
Result<std::string> generate_totp_code(std::string_view secret, std::int64_t now);

// Seconds left in the 30-second step holding `now`: 30 in its first second,
// 1 in its last, never 0.
std::uint64_t get_totp_remaining(std::int64_t now);

}  // namespace quillock
