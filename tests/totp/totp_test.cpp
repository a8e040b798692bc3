#include "core/totp/totp.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.secret), c.key) << c.name;
}

TEST(TotpTest, RejectsCharactersOutsideTheAlphabet) {
  for (const char* secret :
       {"MZXW 6YTB", "MZXW0", "MZXW1", "MZXW8", "MZXW9", "MZ-XW", "MZ\nXW", "MZé", "密钥"}) {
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

}  // namespace
}  // namespace quillock
