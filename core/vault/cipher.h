#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// Bytes from the operating system's CSPRNG; the process stops if it fails.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace quillock::cipher
