#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quillock::shell::updater {

// minisign signatures, verified with OpenSSL's Ed25519 and BLAKE2b-512.
// Failures are Other with the verifier's texts:
inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

struct PublicKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> key;
};

struct Signature {
  // "ED": the signature covers the BLAKE2b-512 hash of the data; "Ed", the
  // legacy form, covers the data itself.
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 64> signature;
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature;
};

// A public key file: an optional "untrusted comment:" line, then the base64
// key line.
Result<PublicKey> decode_public_key(std::string_view file_text);
// A signature file: untrusted comment, signature line, trusted comment,
// global signature line.
Result<Signature> decode_signature(std::string_view file_text);

// Checks, in order, the algorithm, the key id, the signature over the data
// and the global signature over the signature and the trusted comment.
Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);

// The same for the whole content of the open file `fd`, read from its
// start: the prehashed form is hashed piece by piece, the legacy form (which
// signs the data itself) is mapped, never copied into memory.
Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd);

}  // namespace quillock::shell::updater
