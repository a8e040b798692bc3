#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/base/secret.h"
#include "core/vault/record_json.h"
#include "core/vault/vault_header.h"

namespace quillock {

using Key32 = SecretArray<32>;
using DerivedKey = SecretArray<64>;

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;
inline constexpr std::size_t kMacSize = 32;
inline constexpr std::size_t kWrappedKeysSize = kNonceSize + 64 + kGcmTagSize;  // 92
// Body: nonce, ciphertext, GCM tag, HMAC-SHA256 of the three.
inline constexpr std::size_t kBodyOverhead = kNonceSize + kGcmTagSize + kMacSize;  // 60
// Shortest body or wrapped-key blob that is examined at all.
inline constexpr std::size_t kMinSealedSize = 44;

// The cipher's one failure text: the same for every failure, telling nothing.
inline constexpr std::string_view kAeadErrorText = "AES-GCM: aead::Error";

// Argon2id v0x13 at the cost of vault_header.h (kArgon2MemoryKib KiB,
// kArgon2Passes pass, kArgon2Lanes lane), 64-byte tag. Bytes 0-31 are the
// key-encryption key. A salt under 8 bytes gives Crypto
// "Argon2: salt is too short".
Result<DerivedKey> derive_key(std::string_view password, std::span<const std::uint8_t> salt);

namespace detail {
// The same derivation by the two Argon2id libraries, for tests and benchmarks
// to compare derive_key's own code (core/vault/argon2id.h) with. The
// libsodium one takes 16-byte salts only.
Result<DerivedKey> derive_key_sodium(std::string_view password, std::span<const std::uint8_t> salt);
Result<DerivedKey> derive_key_reference(std::string_view password, std::span<const std::uint8_t> salt);

// libargon2's text for the error codes derive_key gives itself (salt or
// password length, a failed allocation), as argon2_error_message has it;
// empty for any other code. Held here so that deriving a key needs no
// Argon2 library.
std::string_view argon2_text(int code);
// Crypto "Argon2: <text>", the text's first letter in lower case as users
// see it ("Argon2: salt is too short").
AppError argon2_error(std::string_view text);
}  // namespace detail

// The key-encryption key: bytes 0-31 of a derivation.
std::span<const std::uint8_t, 32> kek_of(const DerivedKey& derived);

// 92-byte blob: fresh nonce, AES-256-GCM of enc_key||mac_key, tag.
Result<std::vector<std::uint8_t>> wrap_data_keys(const Key32& enc_key, const Key32& mac_key,
                                                 std::span<const std::uint8_t, 32> kek);

struct DataKeys {
  Key32 enc_key;
  Key32 mac_key;
};
// Under 44 bytes: VaultFileCorrupt; the tag does not verify: WrongPassword;
// a plaintext other than 64 bytes: VaultFileCorrupt.
Result<DataKeys> unwrap_data_keys(std::span<const std::uint8_t> blob, std::span<const std::uint8_t, 32> kek);

// Seals a plaintext into a body (nonce, ciphertext, tag, HMAC), appended to `out`.
Result<void> seal_body(std::span<const std::uint8_t> plaintext, const Key32& enc_key, const Key32& mac_key,
                       std::vector<std::uint8_t>& out);
// Checks the MAC (constant time) before anything is decrypted, then
// decrypts the ciphertext where it stands: the result is the plaintext, the
// part of `body` after the nonce, which the caller wipes when done. Under 44
// bytes or a MAC mismatch gives VaultFileCorrupt, a failing cipher Crypto
// (the body is then wiped).
Result<std::span<std::uint8_t>> open_body_in_place(std::span<std::uint8_t> body, const Key32& enc_key,
                                                   const Key32& mac_key);

// The compact JSON of the data, sealed where it is written: `body` (emptied
// first) receives the nonce, the JSON encrypted in place, the tag and the
// MAC, so no second buffer of the vault's size is made and no plaintext is
// left in it; on failure it is wiped and emptied.
Result<void> seal_vault_data(const VaultData& data, const Key32& enc_key, const Key32& mac_key,
                             std::string& body);
// The same as bytes.
Result<std::vector<std::uint8_t>> encrypt_vault_data(const VaultData& data, const Key32& enc_key,
                                                     const Key32& mac_key);
// open_body_in_place, then the body reader; a body that does not read is
// VaultFileCorrupt. The plaintext is wiped from `body` before this returns.
Result<VaultData> decrypt_vault_data_in_place(std::span<std::uint8_t> body, const Key32& enc_key,
                                              const Key32& mac_key);
// The same on a copy of `body`.
Result<VaultData> decrypt_vault_data(std::span<const std::uint8_t> body, const Key32& enc_key,
                                     const Key32& mac_key);

// Fresh random data keys.
DataKeys random_data_keys();

}  // namespace quillock
