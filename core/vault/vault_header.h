#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quillock {

inline constexpr std::string_view kVaultMagic = "QLDB-V1";
inline constexpr std::uint32_t kVaultVersion = 1;

// The Argon2id cost of every derivation, stated in every header this
// program writes (doc/vault-format.md): 1 pass over 19456 KiB, 1 lane.
inline constexpr std::uint32_t kArgon2Passes = 1;
inline constexpr std::uint32_t kArgon2MemoryKib = 19456;
inline constexpr std::uint32_t kArgon2Lanes = 1;

// The clear header line of a vault file (doc/vault-format.md). Binary members
// are kept in their base64 text form, exactly as they stand in the file.
struct VaultHeader {
  std::string magic;
  std::uint32_t version = 0;
  std::string salt;
  std::uint32_t argon2_time = 0;
  std::uint32_t argon2_memory = 0;
  std::uint32_t argon2_parallelism = 0;
  std::int64_t created_at = 0;
  std::optional<std::string> emergency_salt;
  std::optional<std::string> emergency_wrapped_key;
  std::string master_wrapped_key;

  friend bool operator==(const VaultHeader&, const VaultHeader&) = default;
};

// The header of a new vault: magic, version and cost as above, the given
// base64 members, no emergency members.
VaultHeader new_vault_header(std::string salt, std::string master_wrapped_key, std::int64_t created_at);

// The compact JSON object, members in declaration order, no line feed. The
// members are plain texts and integers, so writing cannot fail.
std::string header_to_json(const VaultHeader& header);

// Reads exactly `text` (whitespace may surround the value) as an object
// (any member order, unknown members skipped, a repeated member refused, the
// emergency members optional) or an array of exactly ten values in
// declaration order. Failure: Serialization with the reader's message.
Result<VaultHeader> parse_vault_header(std::string_view text);

}  // namespace quillock
