/*
 * Checks the vault's cipher wrappers against fixed answers: AES-256-GCM seal and open, both into a
 * separate buffer and in place, rejection of any changed bit with the output wiped, and
 * HMAC-SHA-256. The two helpers turn hex text into a byte vector or a fixed-size array so the
 * cases can be written as strings.
 */
#include "core/vault/cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillock {
namespace {

// Reads two hex digits per byte, so "0aff" gives {0x0a, 0xff}. A trailing odd digit is dropped,
// and std::stoi throws on a pair that is not hex.
std::vector<std::uint8_t> unhex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view text) {
  const auto bytes = unhex(text);
  std::array<std::uint8_t, N> out{};
  // Copies at most N bytes: shorter text leaves the rest zero and longer text is cut. For example,
  // fixed<4>("abcd") gives {0xab, 0xcd, 0, 0}.
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// AES-256-GCM with empty associated data: the GCM paper's 256-bit cases with
// an empty and a one-block text, and its 60-byte text (a partial last block);
// expected bytes from Python's cryptography.
TEST(CipherTest, AesGcmKnownAnswers) {
  const struct {
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* ciphertext;
    const char* tag;
  } cases[] = {
      {"", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"", "", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
       "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b1"
       "6aedf5aa0de657ba637b39",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5"
       "f61e6393ba7a0abcc9f662",
       "eb9f796c8d356fc31a8433884b696f4f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plaintext);
    const auto key = fixed<32>(c.key);
    const auto nonce = fixed<12>(c.nonce);
    const auto plaintext = unhex(c.plaintext);
    // GCM adds no padding, so the ciphertext is exactly as long as the plaintext, and the tag goes
    // to its own 16-byte array.
    std::vector<std::uint8_t> text(plaintext.size());
    std::array<std::uint8_t, 16> tag{};
    ASSERT_TRUE(cipher::aes_gcm_seal(key, nonce, plaintext, text.data(), tag));
    EXPECT_EQ(text, unhex(c.ciphertext));
    EXPECT_EQ(tag, fixed<16>(c.tag));

    // In place, as a save seals the body.
    auto in_place = plaintext;
    std::array<std::uint8_t, 16> in_place_tag{};
    // The same vector is both input and output, which checks that the seal accepts aliased buffers
    // and still matches the separate-buffer result.
    ASSERT_TRUE(cipher::aes_gcm_seal(key, nonce, in_place, in_place.data(), in_place_tag));
    EXPECT_EQ(in_place, text);
    EXPECT_EQ(in_place_tag, tag);

    // In place, as the vault's body is opened.
    ASSERT_TRUE(cipher::aes_gcm_open(key, nonce, text, tag, text.data()));
    EXPECT_EQ(text, plaintext);
  }
}

// A changed bit anywhere fails the tag, and what was decrypted by then is
// not left behind.
TEST(CipherTest, AesGcmRefusesChangedTextAndWipesIt) {
  const auto key = fixed<32>("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const auto nonce = fixed<12>("cafebabefacedbaddecaf888");
  const std::vector<std::uint8_t> plaintext(60, 0x5A);
  std::vector<std::uint8_t> sealed(plaintext.size());
  std::array<std::uint8_t, 16> tag{};
  ASSERT_TRUE(cipher::aes_gcm_seal(key, nonce, plaintext, sealed.data(), tag));

  // Offsets 0 and 59 hit the first and last ciphertext byte of the 60. Offsets 60 and 75 fall past
  // the text and map to tag bytes 0 and 15.
  for (std::size_t flip : {std::size_t{0}, std::size_t{59}, std::size_t{60}, std::size_t{75}}) {
    SCOPED_TRACE(flip);
    auto text = sealed;
    auto changed_tag = tag;
    if (flip < text.size()) {
      text[flip] ^= 1;
    } else {
      changed_tag[flip - text.size()] ^= 0x80;
    }
    // Filling with 0xEE first means the all-zero check below can only pass if the failed open
    // overwrote every byte.
    std::vector<std::uint8_t> out(text.size(), 0xEE);
    EXPECT_FALSE(cipher::aes_gcm_open(key, nonce, text, changed_tag, out.data()));
    EXPECT_TRUE(std::ranges::all_of(out, [](std::uint8_t b) { return b == 0; }));
    // This repeats the check with decryption in place, so the sealed text itself must end up
    // zeroed.
    EXPECT_FALSE(cipher::aes_gcm_open(key, nonce, text, changed_tag, text.data()));
    EXPECT_TRUE(std::ranges::all_of(text, [](std::uint8_t b) { return b == 0; }));
  }
}

// Expected MACs from Python's hmac module.
TEST(CipherTest, HmacSha256KnownAnswers) {
  const auto key = fixed<32>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const struct {
    std::string_view data;
    const char* mac;
  } cases[] = {
      {"", "d38b42096d80f45f826b44a9d5607de72496a415d3f4a1a8c88e3bb9da8dc1cb"},
      {"what do ya want for nothing?", "099805f4ac310786968565c098db515cc50862b420ae31e20238312344bed36a"},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 32> mac{};
    // The string's chars are viewed as bytes without copying. The first case passes a zero-length
    // span.
    cipher::hmac_sha256(key, std::span(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size()),
                        mac);
    EXPECT_EQ(mac, fixed<32>(c.mac)) << c.data;
  }
}

}  // namespace
}  // namespace quillock
