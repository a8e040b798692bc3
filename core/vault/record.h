#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/json/reader.h"
#include "core/json/value.h"

namespace quillock {

// One stored login. Member order is the order of its JSON forms.
struct Record {
  std::string id;
  std::string title;
  std::string username;
  std::string password;
  std::string url;
  std::string notes;
  std::optional<std::string> totp_secret;
  std::string folder;
  std::optional<std::string> attachment_path;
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

// The writers below reserve an upper bound of what they write before
// writing, so the output never moves: a moved buffer would leave an unwiped
// copy of the passwords behind.

// The bytes of text one record holds, all its members together.
std::size_t record_text_size(const Record& record);
// Upper bounds of the compact JSON: a text byte becomes at most six ("\u00XX").
std::size_t records_json_bound(const std::vector<Record>& records);
std::size_t vault_data_json_bound(const VaultData& data);

// Appends the compact JSON array of the records; with `keep`, only the
// records for which it answers true.
void records_to_json(const std::vector<Record>& records, std::string& out);
void records_to_json(const std::vector<Record>& records, std::string& out,
                     const std::function<bool(const Record&)>& keep);
// Appends the compact JSON object {"records":[...],"folders":[...]}.
void vault_data_to_json(const VaultData& data, std::string& out);

// Body reader: one record array at the reader's position (object or
// 11-element array forms; repeated members refused; unknown members skipped).
json::Expected<std::vector<Record>> record_from_json(json::Reader& reader);
// Body reader of a whole VaultData text (object or 2-element array form),
// nothing but whitespace after it.
json::Expected<VaultData> vault_data_from_json(std::string_view text);

// Command-argument reader for add_record/update_record: members examined in
// ascending byte order of their names, the first fault decides; then the
// first missing required member in declaration order. `id` may be missing.
// The error is the JSON reader's description (no place).
Result<Record, std::string> record_from_arg(const json::Value& value);

// A deep copy.
Record clone_record(const Record& record);

// 16 bytes from the CSPRNG as 8-4-4-4-12 lowercase hex; no version bits.
std::string new_record_id();

}  // namespace quillock
