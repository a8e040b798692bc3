#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/base/secret.h"

namespace quillock {

// Decodes a base32 secret (alphabet A-Z 2-7) as users type it: White_Space
// trimmed at both ends, ASCII white space inside skipped (sites show secrets
// in groups of four), full Unicode upper casing, "=" ends the walk whatever
// follows. Any other character before the first "=" fails with
// InvalidTotpSecret (no partial key). Left-over bits (0 to 7) are dropped;
// neither length nor padding is checked, so the key may be empty.
Result<SecretBytes> decode_base32_secret(std::string_view secret);

// The key of a stored one-time-code secret: an otpauth://totp/ URI (scheme
// and type in any letter case, White_Space around it trimmed) gives the
// decoded base32 of its percent-decoded `secret` parameter, provided that
// parameter is present and not empty, and `algorithm` is absent or SHA1,
// `digits` absent or 6 and `period` absent or 30, the only codes made here;
// any other URI fails with InvalidTotpSecret. Any other text is read by
// decode_base32_secret.
Result<SecretBytes> decode_totp_secret(std::string_view secret);

// Six-digit RFC 6238 code (HMAC-SHA1, 30-second steps from the Unix epoch)
// for Unix time `now` in whole seconds. Any key length, empty included.
std::string generate_totp(std::span<const std::uint8_t> key, std::int64_t now);

// decode_totp_secret + generate_totp at `now`: the code, or InvalidTotpSecret.
// Both programs make their codes here, so they agree on every stored text.
Result<std::string> generate_totp_code(std::string_view secret, std::int64_t now);

// Seconds left in the 30-second step holding `now`: 30 in its first second,
// 1 in its last, never 0.
std::uint64_t get_totp_remaining(std::int64_t now);

}  // namespace quillock
