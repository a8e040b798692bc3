#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/text_arena.h"

namespace quillock {

// One stored login. Member order is the order of its JSON forms
// (core/vault/record_json.h).
struct Record {
  Text id;
  Text title;
  Text username;
  Text password;
  Text url;
  Text notes;
  std::optional<Text> totp_secret;
  Text folder;
  std::optional<Text> attachment_path;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  Record() = default;
  Record(const Record&) = default;
  Record& operator=(const Record&) = default;
  Record(Record&&) noexcept = default;
  Record& operator=(Record&&) noexcept = default;
  // Texts of a record are secrets: wiped when the record is released.
  ~Record();

  friend bool operator==(const Record&, const Record&) = default;
};

// The decrypted content of a vault: records in stored order, folder names.
struct VaultData {
  std::vector<Record> records;
  std::vector<std::string> folders;

  friend bool operator==(const VaultData&, const VaultData&) = default;
};

// The bytes of text one record holds, all its members together.
std::size_t record_text_size(const Record& record);

// A deep copy.
Record clone_record(const Record& record);

// 16 bytes from the CSPRNG as 8-4-4-4-12 lowercase hex; no version bits.
std::string new_record_id();
// `count` ids as new_record_id makes them, from one draw of the CSPRNG: one
// system call for a whole import rather than one per record.
std::vector<std::string> new_record_ids(std::size_t count);

}  // namespace quillock
