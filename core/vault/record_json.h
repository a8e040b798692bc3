#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "core/vault/record.h"

// The JSON forms of records and of a vault's content: the compact body
// writer, the body reader, the export's writer and the argument reader of
// add_record and update_record.
namespace quillock {

// The writers below reserve an upper bound of what they write before
// writing, so the output never moves: a moved buffer would leave an unwiped
// copy of the passwords behind.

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
// One record as an object, members in declaration order, through `writer`
// (the export's pretty form).
void write_record(json::Writer& writer, const Record& record);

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

}  // namespace quillock
