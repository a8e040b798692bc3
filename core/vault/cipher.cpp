#include "core/vault/cipher.h"

#include <cstdlib>

#include <nettle/gcm.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>

#include "core/base/secret.h"
#include "core/env/random_source.h"

namespace quillock::cipher {
namespace {

// GCM's 32-bit block counter covers 2^32 - 2 blocks of text under one nonce;
// past that the key stream would repeat.
constexpr std::uint64_t kGcmMaxText = (std::uint64_t{1} << 36) - 32;

}  // namespace

namespace detail {

GcmContext::GcmContext(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce) {
  gcm_aes256_set_key(&ctx, key.data());
  gcm_aes256_set_iv(&ctx, nonce.size(), nonce.data());
}

GcmContext::~GcmContext() { wipe(&ctx, sizeof ctx); }

}  // namespace detail

bool aes_gcm_seal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                  std::span<const std::uint8_t> plaintext, std::uint8_t* ciphertext,
                  std::span<std::uint8_t, 16> tag) {
  if (plaintext.size() > kGcmMaxText) return false;
  detail::GcmContext gcm(key, nonce);
  gcm_aes256_encrypt(&gcm.ctx, plaintext.size(), ciphertext, plaintext.data());
  gcm_aes256_digest(&gcm.ctx, tag.size(), tag.data());
  return true;
}

bool aes_gcm_open(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                  std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t, 16> tag,
                  std::uint8_t* plaintext) {
  if (ciphertext.size() > kGcmMaxText) return false;
  AesGcmOpener gcm(key, nonce);
  // The plaintext is written before the tag can be checked: on a mismatch
  // it is wiped before returning.
  gcm.decrypt(ciphertext, plaintext);
  const bool valid = gcm.verify(tag);
  if (!valid) wipe(plaintext, ciphertext.size());
  return valid;
}

void AesGcmOpener::decrypt(std::span<const std::uint8_t> ciphertext, std::uint8_t* plaintext) {
  // Each piece is hashed before it is decrypted, so it may be decrypted
  // where it stands.
  gcm_aes256_decrypt(&gcm_.ctx, ciphertext.size(), plaintext, ciphertext.data());
}

bool AesGcmOpener::verify(std::span<const std::uint8_t, 16> tag) {
  std::uint8_t expected[GCM_DIGEST_SIZE];
  gcm_aes256_digest(&gcm_.ctx, sizeof expected, expected);
  // Constant time: where the tags differ must not show in the timing.
  return memeql_sec(expected, tag.data(), sizeof expected) != 0;
}

void hmac_sha256(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, 32> mac) {
  HmacSha256 h(key);
  h.update(data);
  h.finish(mac);
}

HmacSha256::HmacSha256(std::span<const std::uint8_t, 32> key) {
  hmac_sha256_set_key(&ctx_, key.size(), key.data());
}

HmacSha256::~HmacSha256() { wipe(&ctx_, sizeof ctx_); }

void HmacSha256::update(std::span<const std::uint8_t> data) {
  hmac_sha256_update(&ctx_, data.size(), data.data());
}

void HmacSha256::finish(std::span<std::uint8_t, 32> mac) {
  hmac_sha256_digest(&ctx_, mac.size(), mac.data());
}

void random_bytes(std::span<std::uint8_t> out) { system_random_bytes(out); }

}  // namespace quillock::cipher
