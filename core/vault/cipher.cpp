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

// The contexts below hold the expanded key (and, for GCM, the hash key): they
// are plain structs on the stack and are wiped before they go out of scope.
struct GcmContext {
  gcm_aes256_ctx ctx;
  GcmContext(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce) {
    gcm_aes256_set_key(&ctx, key.data());
    gcm_aes256_set_iv(&ctx, nonce.size(), nonce.data());
  }
  ~GcmContext() { wipe(&ctx, sizeof ctx); }
  GcmContext(const GcmContext&) = delete;
  GcmContext& operator=(const GcmContext&) = delete;
};

}  // namespace

bool aes_gcm_seal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                  std::span<const std::uint8_t> plaintext, std::uint8_t* ciphertext,
                  std::span<std::uint8_t, 16> tag) {
  if (plaintext.size() > kGcmMaxText) return false;
  GcmContext gcm(key, nonce);
  gcm_aes256_encrypt(&gcm.ctx, plaintext.size(), ciphertext, plaintext.data());
  gcm_aes256_digest(&gcm.ctx, tag.size(), tag.data());
  return true;
}

bool aes_gcm_open(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                  std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t, 16> tag,
                  std::uint8_t* plaintext) {
  if (ciphertext.size() > kGcmMaxText) return false;
  GcmContext gcm(key, nonce);
  // The hash runs over the ciphertext before each piece is decrypted, so the
  // text may be decrypted where it stands. The plaintext is written before
  // the tag can be checked: on a mismatch it is wiped before returning.
  gcm_aes256_decrypt(&gcm.ctx, ciphertext.size(), plaintext, ciphertext.data());
  std::uint8_t expected[GCM_DIGEST_SIZE];
  gcm_aes256_digest(&gcm.ctx, sizeof expected, expected);
  // Constant time: where the tags differ must not show in the timing.
  const bool valid = memeql_sec(expected, tag.data(), sizeof expected) != 0;
  if (!valid) wipe(plaintext, ciphertext.size());
  return valid;
}

void hmac_sha256(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, 32> mac) {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, key.size(), key.data());
  hmac_sha256_update(&ctx, data.size(), data.data());
  hmac_sha256_digest(&ctx, mac.size(), mac.data());
  wipe(&ctx, sizeof ctx);
}

void random_bytes(std::span<std::uint8_t> out) { system_random_bytes(out); }

}  // namespace quillock::cipher
