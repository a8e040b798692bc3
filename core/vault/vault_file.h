#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_io.h"
#include "core/base/result.h"
#include "core/vault/vault_crypto.h"
#include "core/vault/vault_header.h"

// The vault file: header line, line feed, sealed body (doc/vault-format.md).
namespace quillock {

inline constexpr std::size_t kMinVaultFileSize = 100;
// A header is a few hundred bytes; its end is sought no further than this,
// so that a file without one is refused without being searched whole.
inline constexpr std::size_t kMaxHeaderSize = 64 * 1024;

// Offset of the first "}" that is directly followed by a line feed, within
// the first kMaxHeaderSize bytes.
std::optional<std::size_t> find_header_end(std::span<const std::uint8_t> file);

// Which wrapped copy of the data keys a reader opens.
enum class KeyHolder : std::uint8_t { kMaster, kEmergency };

struct OpenedVaultFile {
  VaultHeader header;
  VaultData data;
  DataKeys keys;
};

// Turns a decoded salt into derived bytes; derive_key bound to a password,
// or a fixed key where a test or fuzz target skips Argon2.
using DeriveFn = std::function<Result<DerivedKey>(std::span<const std::uint8_t> salt)>;

// The reading steps after the file is in memory, in their order: size,
// header end, header, magic, salt, derivation, wrapped key, unwrap, body.
// The emergency holder checks both emergency members for null (an Other
// error, "此保险库未设置紧急密码") and decodes both before deriving. The body is decrypted where it stands in
// `file` (no second buffer of the vault's size), and its plaintext is wiped
// again before this returns.
Result<OpenedVaultFile> read_vault_bytes(std::span<std::uint8_t> file, KeyHolder holder,
                                         const DeriveFn& derive);

}  // namespace quillock
