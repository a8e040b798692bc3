#include "core/totp/totp.h"

#include <array>

#include <nettle/hmac.h>

#include "core/text/unicode.h"

namespace quillock {
namespace {

constexpr std::int64_t kStepSeconds = 30;
constexpr std::uint32_t kCodeModulus = 1'000'000;

// Value of a base32 character, or -1 for a byte outside the alphabet.
int base32_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

Result<SecretBytes> decode_base32_secret(std::string_view secret) {
  // Upper casing may turn other letters into alphabet letters or into
  // several characters; every non-ASCII byte left after it is outside the
  // alphabet, so the walk below can go byte by byte.
  std::string upper = text::to_upper(text::trim_white_space(secret));
  SecretBytes out;
  out.resize(upper.size() * 5 / 8);
  std::size_t produced = 0;
  std::uint32_t buffer = 0;
  int pending = 0;
  bool valid = true;
  for (char c : upper) {
    if (c == '=') break;
    const int value = base32_value(c);
    if (value < 0) {
      valid = false;
      break;
    }
    buffer = ((buffer << 5) | static_cast<std::uint32_t>(value)) & 0xFFF;
    pending += 5;
    if (pending >= 8) {
      pending -= 8;
      out.data()[produced++] = static_cast<std::uint8_t>(buffer >> pending);
    }
  }
  wipe(upper);
  if (!valid) return fail(AppError::invalid_totp_secret());
  out.resize(produced);
  return out;
}

std::string generate_totp(std::span<const std::uint8_t> key, std::int64_t now) {
  // Division truncates, as for the step number of any time after 1970.
  const std::uint64_t counter = static_cast<std::uint64_t>(now / kStepSeconds);
  std::array<std::uint8_t, 8> message;
  for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));

  // The HMAC hashes keys longer than the 64-byte block and pads shorter
  // ones, the empty key included; give it a valid pointer for that one too.
  static const std::uint8_t kNoKey = 0;
  hmac_sha1_ctx ctx;
  hmac_sha1_set_key(&ctx, key.size(), key.empty() ? &kNoKey : key.data());
  hmac_sha1_update(&ctx, message.size(), message.data());
  std::array<std::uint8_t, SHA1_DIGEST_SIZE> mac;
  hmac_sha1_digest(&ctx, mac.size(), mac.data());
  wipe(&ctx, sizeof ctx);  // the padded key's hash states

  const unsigned offset = mac[19] & 0x0F;
  const std::uint32_t value = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                              (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                              (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                              static_cast<std::uint32_t>(mac[offset + 3]);
  wipe(mac.data(), mac.size());

  std::uint32_t code = value % kCodeModulus;
  std::string out(6, '0');
  for (int i = 5; i >= 0; --i) {
    out[i] = static_cast<char>('0' + code % 10);
    code /= 10;
  }
  return out;
}

Result<std::string> generate_totp_code(std::string_view secret, std::int64_t now) {
  Result<SecretBytes> key = decode_base32_secret(secret);
  if (!key) return fail(key.error());
  return generate_totp(key->span(), now);
}

std::uint64_t get_totp_remaining(std::int64_t now) {
  // Euclidean remainder keeps the answer in 1..30 even for a clock set
  // before 1970.
  std::int64_t into_step = now % kStepSeconds;
  if (into_step < 0) into_step += kStepSeconds;
  return static_cast<std::uint64_t>(kStepSeconds - into_step);
}

}  // namespace quillock
