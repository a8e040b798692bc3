#include "core/totp/totp.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/env/clock.h"

namespace quillock {
namespace {

// "12345678901234567890", the SHA-1 key of RFC 6238 Appendix B.
constexpr const char* kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

std::vector<std::uint8_t> decoded(std::string_view secret) {
  Result<SecretBytes> key = decode_base32_secret(secret);
  EXPECT_TRUE(key.has_value()) << secret;
  if (!key) return {};
  return {key->data(), key->data() + key->size()};
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(TotpTest, MatchesRfc6238Sha1Vectors) {
  const struct {
    std::int64_t time;
    const char* code;
  } vectors[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(generate_totp(bytes("12345678901234567890"), v.time), v.code) << v.time;
    Result<std::string> code = generate_totp_code(kRfcSecret, v.time);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, v.code) << v.time;
  }
}

TEST(TotpTest, DecodesAsUsersTypeIt) {
  const struct {
    const char* name;
    std::string secret;
    std::vector<std::uint8_t> key;
  } cases[] = {
      {"rfc 4648", "MZXW6YTBOI======", bytes("foobar")},
      {"no padding needed", "MZXW6YTBOI", bytes("foobar")},
      {"lower case and outer white space", " \t\nmzxw6ytboi\r\n\u3000", bytes("foobar")},
      {"anything after = ignored", "MZXW6===!! 01 89 ~", bytes("foo")},
      {"leading = gives the empty key", "=garbage 0189", {}},
      {"empty", "", {}},
      {"only white space", " \u00A0\n", {}},
      {"one character: five bits dropped", "M", {}},
      {"two characters: one byte", "MZ", bytes("f")},
      {"eight characters: five bytes", "MZXW6YTB", bytes("fooba")},
      {"upper casing may expand", "\uFB00", {0x29}},  // becomes "FF"
      {"groups of four, as sites show them", "mzxw 6ytb oi", bytes("foobar")},
      {"any ASCII white space inside", "MZ\tXW\n6Y\r\nTB\vO\fI", bytes("foobar")},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.secret), c.key) << c.name;
}

TEST(TotpTest, RejectsCharactersOutsideTheAlphabet) {
  // White space inside is skipped only when it is ASCII.
  for (const char* secret :
       {"MZXW0", "MZXW1", "MZXW8", "MZXW9", "MZ-XW", "MZé", "密钥", "MZXW\u00A06YTB", "MZXW\u30006YTB"}) {
    Result<std::string> code = generate_totp_code(secret, 59);
    ASSERT_FALSE(code.has_value()) << secret;
    EXPECT_EQ(error_message(code.error()), "TOTP 密钥无效") << secret;
  }
}

TEST(TotpTest, EmptyAndLongKeys) {
  // Expected values from an independent HMAC-SHA1 implementation.
  EXPECT_EQ(generate_totp({}, 59), "812658");
  Result<std::string> empty = generate_totp_code("", 1234567890);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "712049");

  // 70 bytes: longer than the HMAC block, so the key is hashed first.
  std::vector<std::uint8_t> long_key;
  for (int i = 0; i < 70; ++i) long_key.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(generate_totp(long_key, 1234567890), "411210");
  const std::string long_secret =
      "AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPSAIJCEMSCKJRHFAUSUKZMFUXC6MBRGIZTINJWG44DSOR3HQ6T4P"
      "2AIFBEGRCF";
  EXPECT_EQ(decoded(long_secret), long_key);
}

TEST(TotpTest, RemainingCountsDownFromThirtyToOne) {
  const struct {
    std::int64_t now;
    std::uint64_t remaining;
  } cases[] = {{0, 30}, {1, 29}, {29, 1}, {30, 30}, {59, 1}, {1234567890, 30}, {1234567919, 1}, {-1, 1}};
  for (const auto& c : cases) EXPECT_EQ(get_totp_remaining(c.now), c.remaining) << c.now;
}

// Key URIs give the code of their secret when they ask for what this
// program makes: SHA1, 6 digits, 30 seconds. At 59 the RFC secret gives
// 287082 (RFC 6238, Appendix B).
TEST(TotpTest, ReadsTheSecretOfAnOtpauthUri) {
  const std::string secret = kRfcSecret;
  const char* accepted[] = {
      "otpauth://totp/Example:alice@example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Example",
      "otpauth://totp/x?issuer=a&secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA1&digits=6&period=30",
      "otpauth://totp/Mail%2C%20%22work%22:me%40example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&period=30"
      "&digits=6&issuer=Mail%2C%20%22work%22",
      "OTPAUTH://TOTP/x?SECRET=gezdgnbvgy3tqojqgezdgnbvgy3tqojq&Algorithm=sha1",
      "otpauth://totp/x?secret=GEZD%20GNBV%20GY3T%20QOJQ%20GEZD%20GNBV%20GY3T%20QOJQ%3D%3D%3D",
      "otpauth://totp/?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ#fragment&digits=8",
      "  otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&&image=https%3A%2F%2Fx\n",
  };
  for (const char* uri : accepted) {
    Result<std::string> code = generate_totp_code(uri, 59);
    ASSERT_TRUE(code.has_value()) << uri;
    EXPECT_EQ(*code, "287082") << uri;
  }

  const std::string refused[] = {
      "otpauth://hotp/x?secret=" + secret + "&counter=1",
      "otpauth://totp/x?secret=" + secret + "&algorithm=SHA256",
      "otpauth://totp/x?secret=" + secret + "&digits=8",
      "otpauth://totp/x?secret=" + secret + "&digits=06",
      "otpauth://totp/x?secret=" + secret + "&period=60",
      "otpauth://totp/x?issuer=" + secret,
      "otpauth://totp/x?secret=",
      "otpauth://totp/x?secret=%20%3D",
      "otpauth://totp/x",
      "otpauth://totp/x?secret=GEZD%2",
      "otpauth://totp/x?secret=GEZD%G0",
      "otpauth://totp/x?secret=" + secret + "&secret=" + secret,
      "otpauth://totp/x?secret=GEZD0GNB",
      "otpauth:totp/x?secret=" + secret,
      "https://example.com/?secret=" + secret,
  };
  for (const std::string& uri : refused) {
    Result<std::string> code = generate_totp_code(uri, 59);
    ASSERT_FALSE(code.has_value()) << uri;
    EXPECT_EQ(error_message(code.error()), "TOTP 密钥无效") << uri;
  }
}

// Whole Unix seconds from the system clock's reading, past the year 2262
// where a 64-bit count of nanoseconds runs out. At 20000000000 the RFC
// secret gives 353130 with 10 seconds left (computed independently with an
// HMAC-SHA1 of the counter 666666666).
TEST(TotpTest, ClockReadingsBeyond2262GiveTheRightCode) {
  const std::int64_t now = unix_seconds_of(timespec{.tv_sec = 20'000'000'000, .tv_nsec = 999'999'999});
  EXPECT_EQ(now, 20'000'000'000);
  Result<std::string> code = generate_totp_code(kRfcSecret, now);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, "353130");
  EXPECT_EQ(get_totp_remaining(now), 10u);

  // The fraction is dropped toward the past, before 1970 as after.
  EXPECT_EQ(unix_seconds_of(timespec{.tv_sec = -1, .tv_nsec = 500'000'000}), -1);
  EXPECT_EQ(unix_seconds_of(timespec{.tv_sec = 59, .tv_nsec = 0}), 59);
  // The system clock goes through the same conversion: it reads the present.
  EXPECT_GT(SystemClock().unix_seconds(), 1'700'000'000);
}

}  // namespace
}  // namespace quillock
