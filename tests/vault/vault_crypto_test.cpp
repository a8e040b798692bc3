#include "core/vault/vault_crypto.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/vault/cipher.h"
#include "tests/support/vault_builder.h"

namespace quillock {
namespace {

using test_support::bytes_of;
using test_support::hex;
using test_support::message_of;

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t c) { return c == 0; });
}

std::vector<std::uint8_t> salt16() {
  std::vector<std::uint8_t> s;
  for (std::uint8_t i = 0xA0; i < 0xB0; ++i) s.push_back(i);
  return s;
}

// Tags computed independently with Python's argon2-cffi (Argon2id, v0x13,
// m=19456, t=1, p=1, 64 bytes).
TEST(DeriveKeyTest, KnownTags) {
  auto d = derive_key("correct horse", salt16());
  ASSERT_TRUE(d);
  EXPECT_EQ(
      hex(d->span()),
      "c0fce3a4792dbe8abafc42f8b7db2b8ec8a69a991ac21dc95c14700a01689142288f7b7f57681a5a6ea3674e5984b55d7db4"
      "b75ef2b550f729ffeb212886f115");
  const auto salt8 = bytes_of("saltsalt");
  auto e = derive_key("", salt8);
  ASSERT_TRUE(e);
  EXPECT_EQ(
      hex(e->span()),
      "2a28fe22ca547af140a126b58f81d0352a034452059b1cf59830b0d5f381310703bd48f8ff0be232c44fdb55ce2790c88a3d"
      "3f67be38fb6de7846dbbcfbdd196");
}

TEST(DeriveKeyTest, BothLibrariesGiveTheSameTag) {
  for (std::string_view password : {"", "correct horse", "密码 with spaces "}) {
    auto sodium = detail::derive_key_sodium(password, salt16());
    auto reference = detail::derive_key_reference(password, salt16());
    ASSERT_TRUE(sodium && reference);
    EXPECT_EQ(*sodium, *reference) << password;
  }
}

TEST(DeriveKeyTest, SaltLengths) {
  EXPECT_EQ(message_of(derive_key("pw", bytes_of("1234567"))), "加密错误: Argon2: salt is too short");
  EXPECT_EQ(message_of(derive_key("pw", {})), "加密错误: Argon2: salt is too short");
  EXPECT_TRUE(derive_key("pw", bytes_of("12345678")));
  EXPECT_TRUE(derive_key("pw", std::vector<std::uint8_t>(33, 7)));
}

// derive_key carries its own copies of libargon2's texts; most of its codes
// cannot be reached with real inputs (a salt or password over 4 GiB).
TEST(DeriveKeyTest, OwnErrorTextsAreLibargon2s) {
  for (const int code :
       {ARGON2_SALT_TOO_SHORT, ARGON2_SALT_TOO_LONG, ARGON2_PWD_TOO_LONG, ARGON2_MEMORY_ALLOCATION_ERROR}) {
    EXPECT_EQ(detail::argon2_text(code), argon2_error_message(code)) << code;
  }
}

TEST(WrapTest, RoundTripAndFreshNonces) {
  test_support::VaultBuilder b;
  const auto kek = b.kek();
  auto one = wrap_data_keys(b.keys().enc_key, b.keys().mac_key, kek);
  auto two = wrap_data_keys(b.keys().enc_key, b.keys().mac_key, kek);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->size(), 92u);
  EXPECT_NE(*one, *two);
  auto keys = unwrap_data_keys(*one, kek);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->enc_key, b.keys().enc_key);
  EXPECT_EQ(keys->mac_key, b.keys().mac_key);

  Key32 other;
  other.data()[0] = 1;
  EXPECT_EQ(message_of(unwrap_data_keys(*one, other.span())), "密码错误");
}

TEST(SealTest, RoundTripAndFreshNonces) {
  test_support::VaultBuilder b;
  VaultData data;
  data.folders = {"a"};
  auto one = encrypt_vault_data(data, b.keys().enc_key, b.keys().mac_key);
  auto two = encrypt_vault_data(data, b.keys().enc_key, b.keys().mac_key);
  ASSERT_TRUE(one && two);
  // {"records":[],"folders":["a"]} is 30 bytes.
  EXPECT_EQ(one->size(), 30 + kBodyOverhead);
  EXPECT_NE(*one, *two);
  auto back = decrypt_vault_data(*two, b.keys().enc_key, b.keys().mac_key);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);
  // Sealing into a buffer that holds something replaces it.
  std::string reused = "left over";
  ASSERT_TRUE(seal_vault_data(data, b.keys().enc_key, b.keys().mac_key, reused));
  EXPECT_EQ(reused.size(), 30 + kBodyOverhead);
  EXPECT_EQ(decrypt_vault_data(bytes_of(reused), b.keys().enc_key, b.keys().mac_key), data);
  // A body sealed under other keys fails on the MAC, before decryption.
  EXPECT_EQ(message_of(decrypt_vault_data(*one, b.keys().mac_key, b.keys().enc_key)), "保险库文件损坏");
}

// Opening decrypts where the body stands; the plaintext must not stay there.
TEST(SealTest, InPlaceOpenLeavesNoPlaintextBehind) {
  test_support::VaultBuilder b;
  VaultData data;
  data.folders = {"secret folder"};
  auto body = encrypt_vault_data(data, b.keys().enc_key, b.keys().mac_key);
  ASSERT_TRUE(body);
  auto back = decrypt_vault_data_in_place(*body, b.keys().enc_key, b.keys().mac_key);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);
  const auto text = std::span(*body).subspan(kNonceSize, body->size() - kBodyOverhead);
  EXPECT_TRUE(all_zero(text));

  // A body that decrypts but does not read is wiped as well.
  const std::string junk = "not json, but secret";
  std::vector<std::uint8_t> sealed;
  ASSERT_TRUE(seal_body(bytes_of(junk), b.keys().enc_key, b.keys().mac_key, sealed));
  EXPECT_EQ(message_of(decrypt_vault_data_in_place(sealed, b.keys().enc_key, b.keys().mac_key)),
            "保险库文件损坏");
  EXPECT_TRUE(all_zero(std::span(sealed).subspan(kNonceSize, junk.size())));
}

// Bodies of several steps, below and above the size where the MAC runs on
// a thread of its own: the MAC and the decryption meet at each step, and a
// failure of either leaves nothing of the text behind.
TEST(SealTest, LargeBodiesOpenInStepsAndFailClean) {
  test_support::VaultBuilder b;
  const Key32& enc = b.keys().enc_key;
  const Key32& mac = b.keys().mac_key;
  for (const std::size_t size : {(std::size_t{3} << 18) + 1001, (std::size_t{9} << 20) + 1001}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> plain(size);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::vector<std::uint8_t> sealed;
    ASSERT_TRUE(seal_body(plain, enc, mac, sealed));
    const auto text_of = [](std::vector<std::uint8_t>& body) {
      return std::span(body).subspan(kNonceSize, body.size() - kBodyOverhead);
    };

    auto body = sealed;
    auto opened = open_body_in_place(body, enc, mac);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(std::ranges::equal(*opened, plain));

    // A wrong MAC: the file is damaged, and what was decrypted meanwhile is gone.
    body = sealed;
    body.back() ^= 1;
    EXPECT_EQ(message_of(open_body_in_place(body, enc, mac)), "保险库文件损坏");
    EXPECT_TRUE(all_zero(text_of(body)));

    // A changed byte in the last step under a matching MAC: the tag fails.
    body = sealed;
    body[body.size() - kMacSize - kGcmTagSize - 10] ^= 1;
    const auto macced = std::span(body).first(body.size() - kMacSize);
    cipher::hmac_sha256(mac.span(), macced, std::span(body).last<kMacSize>());
    EXPECT_EQ(message_of(open_body_in_place(body, enc, mac)), "加密错误: AES-GCM: aead::Error");
    EXPECT_TRUE(all_zero(text_of(body)));
  }
}

}  // namespace
}  // namespace quillock
