/*
 * Builds fixtures for host tests: records with fixed notes and times, vault files sealed under a
 * password, and scratch folders that delete themselves. write_test_vault runs the sealing chain in
 * order. It derives a key from the password and a fixed salt, wraps freshly drawn data keys under
 * it, and encrypts the vault data with those keys. It then writes one JSON header line followed by
 * the raw encrypted body. TempDir owns a folder made by mkdtemp and removes its whole tree when
 * destroyed.
 */
#include "tests/host/test_vault.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/vault/base64.h"
#include "core/vault/vault_crypto.h"
#include "core/vault/vault_header.h"

namespace quillock::host::testing {

Record make_record(std::string id, std::string title, std::string username, std::string url,
                   std::optional<std::string> totp_secret, std::string password, std::string folder) {
  Record r;
  r.id = std::move(id);
  r.title = std::move(title);
  r.username = std::move(username);
  r.url = std::move(url);
  r.totp_secret = std::move(totp_secret);
  r.password = std::move(password);
  r.folder = std::move(folder);
  // Notes come from the id, so each record's notes differ: "id-1" gives "notes of id-1".
  r.notes = "notes of " + r.id;
  r.created_at = 1700000000;
  r.updated_at = 1700000001;
  return r;
}

void write_test_vault(const std::filesystem::path& path, std::string_view password, const VaultData& data) {
  // The salt is fixed, but the data keys are drawn fresh, so two files sealed from the same data
  // still differ.
  const std::array<std::uint8_t, 16> salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Result<DerivedKey> derived = derive_key(password, salt);
  if (!derived) throw std::runtime_error("derive_key failed");
  DataKeys keys = random_data_keys();
  Result<std::vector<std::uint8_t>> wrapped = wrap_data_keys(keys.enc_key, keys.mac_key, kek_of(*derived));
  Result<std::vector<std::uint8_t>> body = encrypt_vault_data(data, keys.enc_key, keys.mac_key);
  if (!wrapped || !body) throw std::runtime_error("sealing the test vault failed");

  VaultHeader header;
  header.magic = std::string(kVaultMagic);
  header.version = 1;
  // The header carries the salt so that a reader can derive the same key from the password and
  // unwrap the data keys.
  header.salt = base64_encode(salt);
  header.argon2_time = 1;
  header.argon2_memory = 19456;
  header.argon2_parallelism = 1;
  header.created_at = 1700000000;
  header.master_wrapped_key = base64_encode(*wrapped);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The header ends at the newline; the body bytes follow it directly with no separator or length.
  out << header_to_json(header) << '\n';
  out.write(reinterpret_cast<const char*>(body->data()), static_cast<std::streamsize>(body->size()));
  // Stream failure is sticky, so this one check covers both writes.
  if (!out) throw std::runtime_error("writing the test vault failed");
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillock-host-XXXXXX").string();
  // mkdtemp fills in the XXXXXX inside the buffer, so afterwards pattern names the folder it
  // created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quillock::host::testing
