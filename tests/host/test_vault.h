#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/vault/record.h"

namespace quillock::host::testing {

// A record with the fields the host reads; the rest stay empty.
Record make_record(std::string id, std::string title, std::string username = "", std::string url = "",
                   std::optional<std::string> totp_secret = std::nullopt, std::string password = "",
                   std::string folder = "");

// Writes a vault file holding `data` under `password`, sealed with the vault
// store's own steps (one key derivation).
void write_test_vault(const std::filesystem::path& path, std::string_view password, const VaultData& data);

// A fresh folder under the temporary directory, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace quillock::host::testing
