#include "core/totp/totp.h"

#include <array>
#include <optional>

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

// Space, tab, LF, VT, FF, CR: the ASCII members of White_Space.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::equals_ignoring_ascii_case(s.substr(0, prefix.size()), prefix);
}

// Appends `in` with its %XX escapes decoded; false on a broken escape. "+"
// stays "+": a URI query is not a form.
bool append_percent_decoded(std::string_view in, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (in.size() - i < 3) return false;
    const int high = text::hex_digit_value(in[i + 1]);
    const int low = text::hex_digit_value(in[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return true;
}

// Key URIs as authenticator apps read them:
//   otpauth://totp/<label>?secret=<base32>&issuer=..&algorithm=SHA1&digits=6&period=30
// Only parameters that this program's codes satisfy are accepted: a URI that
// asks for SHA256, 8 digits or a 60-second step would give codes that the
// site refuses, so it is refused here instead.
Result<SecretBytes> decode_otpauth_uri(std::string_view uri) {
  constexpr std::string_view kTotpPrefix = "otpauth://totp/";
  if (!starts_with_ignoring_ascii_case(uri, kTotpPrefix)) return fail(AppError::invalid_totp_secret());
  std::string_view rest = uri.substr(kTotpPrefix.size());
  rest = rest.substr(0, rest.find('#'));
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) return fail(AppError::invalid_totp_secret());
  std::string_view query = rest.substr(question + 1);

  std::optional<std::string> secret;
  bool acceptable = true;
  while (acceptable && !query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = param.find('=');
    const std::string_view name = param.substr(0, eq);
    const std::string_view raw_value =
        eq == std::string_view::npos ? std::string_view() : param.substr(eq + 1);
    if (text::equals_ignoring_ascii_case(name, "secret")) {
      // Two secrets leave it unclear which one the site holds.
      if (secret) {
        acceptable = false;
        break;
      }
      // Room for all of it up front: no reallocation leaves a copy behind.
      secret.emplace().reserve(raw_value.size());
      acceptable = append_percent_decoded(raw_value, *secret);
      continue;
    }
    std::string value;
    if (!append_percent_decoded(raw_value, value)) {
      acceptable = false;
    } else if (text::equals_ignoring_ascii_case(name, "algorithm")) {
      acceptable = text::equals_ignoring_ascii_case(value, "SHA1");
    } else if (text::equals_ignoring_ascii_case(name, "digits")) {
      acceptable = value == "6";
    } else if (text::equals_ignoring_ascii_case(name, "period")) {
      acceptable = value == "30";
    }
    // issuer, image and anything else do not change the code.
  }
  if (!acceptable || !secret) {
    if (secret) wipe(*secret);
    return fail(AppError::invalid_totp_secret());
  }
  Result<SecretBytes> key = decode_base32_secret(*secret);
  wipe(*secret);
  // A secret that gives no key byte would make codes under the empty key,
  // which no site uses: the URI is broken.
  if (key && key->empty()) return fail(AppError::invalid_totp_secret());
  return key;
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
    if (is_ascii_space(c)) continue;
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

Result<SecretBytes> decode_totp_secret(std::string_view secret) {
  const std::string_view trimmed = text::trim_white_space(secret);
  if (starts_with_ignoring_ascii_case(trimmed, "otpauth:")) return decode_otpauth_uri(trimmed);
  return decode_base32_secret(trimmed);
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
  Result<SecretBytes> key = decode_totp_secret(secret);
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
