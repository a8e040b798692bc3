#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <nettle/gcm.h>
#include <nettle/hmac.h>

// Thin wrappers over Nettle for the three primitives of the vault file.
namespace quillock::cipher {

// AES-256-GCM with empty associated data. `ciphertext` has the plaintext's
// size and may be `plaintext.data()`: encryption in place. Returns false only
// for a text longer than GCM allows (64 GiB).
[[nodiscard]] bool aes_gcm_seal(std::span<const std::uint8_t, 32> key,
                                std::span<const std::uint8_t, 12> nonce,
                                std::span<const std::uint8_t> plaintext, std::uint8_t* ciphertext,
                                std::span<std::uint8_t, 16> tag);
// Returns false when the tag does not verify (or the text is longer than GCM
// allows); the plaintext written by then is wiped.
// `plaintext` may be `ciphertext.data()`: decryption in place.
[[nodiscard]] bool aes_gcm_open(std::span<const std::uint8_t, 32> key,
                                std::span<const std::uint8_t, 12> nonce,
                                std::span<const std::uint8_t> ciphertext,
                                std::span<const std::uint8_t, 16> tag, std::uint8_t* plaintext);

void hmac_sha256(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, 32> mac);

namespace detail {
// AES-256-GCM keyed for one nonce: the expanded key and the hash key, wiped
// when it goes out of scope.
struct GcmContext {
  gcm_aes256_ctx ctx;
  GcmContext(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce);
  ~GcmContext();
  GcmContext(const GcmContext&) = delete;
  GcmContext& operator=(const GcmContext&) = delete;
};
}  // namespace detail

// The same two, a piece at a time, for a caller that works through a large
// text in steps. Both wipe their keyed state when they go out of scope.
class AesGcmOpener {
 public:
  AesGcmOpener(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce)
      : gcm_(key, nonce) {}

  // Every piece but the last is a multiple of 16 bytes; `plaintext` may be
  // `ciphertext.data()`.
  void decrypt(std::span<const std::uint8_t> ciphertext, std::uint8_t* plaintext);
  // After the last piece: whether `tag` is the text's tag, in constant time.
  [[nodiscard]] bool verify(std::span<const std::uint8_t, 16> tag);

 private:
  detail::GcmContext gcm_;
};

class HmacSha256 {
 public:
  explicit HmacSha256(std::span<const std::uint8_t, 32> key);
  ~HmacSha256();
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;

  void update(std::span<const std::uint8_t> data);
  void finish(std::span<std::uint8_t, 32> mac);

 private:
  hmac_sha256_ctx ctx_;
};

// Bytes from the operating system's CSPRNG; the process stops if it fails.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace quillock::cipher
