#include "core/vault/cipher.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/env/random_source.h"

namespace quillock::cipher {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// EVP takes int lengths; larger inputs are fed in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

}  // namespace

bool aes_gcm_seal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                  std::span<const std::uint8_t> plaintext, std::uint8_t* ciphertext,
                  std::span<std::uint8_t, 16> tag) {
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return false;
  }
  int len = 0;
  for (std::size_t off = 0; off < plaintext.size(); off += kChunk) {
    const std::size_t n = std::min(kChunk, plaintext.size() - off);
    if (EVP_EncryptUpdate(ctx.get(), ciphertext + off, &len, plaintext.data() + off, static_cast<int>(n)) !=
        1) {
      return false;
    }
  }
  std::uint8_t final_block[16];
  if (EVP_EncryptFinal_ex(ctx.get(), final_block, &len) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
}

bool aes_gcm_open(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                  std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t, 16> tag,
                  std::uint8_t* plaintext) {
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return false;
  }
  int len = 0;
  for (std::size_t off = 0; off < ciphertext.size(); off += kChunk) {
    const std::size_t n = std::min(kChunk, ciphertext.size() - off);
    if (EVP_DecryptUpdate(ctx.get(), plaintext + off, &len, ciphertext.data() + off, static_cast<int>(n)) !=
        1) {
      return false;
    }
  }
  std::uint8_t expected[16];
  std::copy(tag.begin(), tag.end(), expected);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, expected) != 1) return false;
  std::uint8_t final_block[16];
  return EVP_DecryptFinal_ex(ctx.get(), final_block, &len) == 1;
}

void hmac_sha256(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, 32> mac) {
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac.data(),
           &len) == nullptr ||
      len != 32) {
    std::abort();  // only on an allocation failure inside OpenSSL
  }
}

void random_bytes(std::span<std::uint8_t> out) { system_random_bytes(out); }

}  // namespace quillock::cipher
