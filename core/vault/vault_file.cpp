/*
 * Opens a vault file that is already in memory. read_vault_bytes finds the end of the header line,
 * parses the header and checks its magic, then decodes the chosen holder's salt and wrapped keys
 * from base64. It derives bytes through the caller's DeriveFn, unwraps the data keys with the
 * first 32 of those bytes, and decrypts in place the body that follows the header line.
 */
#include "core/vault/vault_file.h"

#include <algorithm>

#include "core/text/base64.h"

namespace quillock {
namespace {

// The answer to an emergency open of a vault that was created without an
// emergency password: no password could open it that way.
constexpr std::string_view kNoEmergencyPassword = "此保险库未设置紧急密码";

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::optional<std::size_t> find_header_end(std::span<const std::uint8_t> file) {
  // Only the first kMaxHeaderSize bytes are searched. The offset is that of the "}", so with it at
  // 300 the header is bytes 0-300 and the body starts at 302, after the line feed.
  const std::size_t i = as_text(file.first(std::min(file.size(), kMaxHeaderSize))).find("}\n");
  if (i == std::string_view::npos) return std::nullopt;
  return i;
}

Result<OpenedVaultFile> read_vault_bytes(std::span<std::uint8_t> file, KeyHolder holder,
                                         const DeriveFn& derive) {
  if (file.size() < kMinVaultFileSize) return fail(AppError::vault_file_corrupt());
  const auto end = find_header_end(file);
  if (!end) return fail(AppError::vault_file_corrupt());
  auto header = parse_vault_header(as_text(file.first(*end + 1)));
  if (!header) return fail(header.error());
  if (header->magic != kVaultMagic) return fail(AppError::vault_file_corrupt());

  std::optional<std::vector<std::uint8_t>> blob;
  std::optional<DerivedKey> derived;
  // Both the salt and the wrapped keys are decoded before deriving on this path, so a malformed
  // one fails without paying for the derivation.
  if (holder == KeyHolder::kEmergency) {
    if (!header->emergency_salt || !header->emergency_wrapped_key) {
      return fail(AppError::other(std::string(kNoEmergencyPassword)));
    }
    const auto salt = base64_decode(*header->emergency_salt);
    if (!salt) return fail(AppError::vault_file_corrupt());
    blob = base64_decode(*header->emergency_wrapped_key);
    if (!blob) return fail(AppError::vault_file_corrupt());
    auto d = derive(*salt);
    if (!d) return fail(d.error());
    derived = std::move(*d);
  } else {
    const auto salt = base64_decode(header->salt);
    if (!salt) return fail(AppError::vault_file_corrupt());
    auto d = derive(*salt);
    if (!d) return fail(d.error());
    derived = std::move(*d);
    // Decoded only after the derivation, so a bad wrapped key costs one too.
    blob = base64_decode(header->master_wrapped_key);
    if (!blob) return fail(AppError::vault_file_corrupt());
  }

  auto keys = unwrap_data_keys(*blob, kek_of(*derived));
  // The derived bytes are let go as soon as the key-encryption key has served, before the body is
  // opened.
  derived.reset();
  if (!keys) return fail(keys.error());
  // *end + 2 skips the closing brace and the line feed. A body under 44 bytes is refused by
  // open_body_in_place.
  auto data = decrypt_vault_data_in_place(file.subspan(*end + 2), keys->enc_key, keys->mac_key);
  if (!data) return fail(data.error());
  return OpenedVaultFile{std::move(*header), std::move(*data), std::move(*keys)};
}

}  // namespace quillock
