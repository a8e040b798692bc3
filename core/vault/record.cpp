#include "core/vault/record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/base/secret.h"
#include "core/json/writer.h"
#include "core/vault/cipher.h"

namespace quillock {

namespace {

// Member indices in declaration order; the JSON forms use the same order.
enum Field : int {
  kId,
  kTitle,
  kUsername,
  kPassword,
  kUrl,
  kNotes,
  kTotpSecret,
  kFolder,
  kAttachmentPath,
  kCreatedAt,
  kUpdatedAt,
  kFieldCount,
  kUnknownField = -1,
};

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "id",          "title",  "username",        "password",   "url",       "notes",
    "totp_secret", "folder", "attachment_path", "created_at", "updated_at"};

constexpr std::string_view kRecordExpected = "struct Record";
constexpr std::string_view kRecordLengthExpected = "struct Record with 11 elements";
constexpr std::string_view kTooManyExpected = "fewer elements in array";
constexpr std::string_view kVaultDataExpected = "struct VaultData";
constexpr std::string_view kVaultDataLengthExpected = "struct VaultData with 2 elements";
constexpr std::string_view kSequenceExpected = "a sequence";
constexpr std::string_view kStringExpected = "a string";

bool name_is(std::string_view name, std::string_view want) {
  return std::memcmp(name.data(), want.data(), want.size()) == 0;
}

// Matched by length first: the body of a large vault holds tens of thousands
// of member names, and most lengths identify the member outright.
Field field_of(std::string_view name) {
  switch (name.size()) {
    case 2:
      return name_is(name, "id") ? kId : kUnknownField;
    case 3:
      return name_is(name, "url") ? kUrl : kUnknownField;
    case 5:
      if (name_is(name, "title")) return kTitle;
      return name_is(name, "notes") ? kNotes : kUnknownField;
    case 6:
      return name_is(name, "folder") ? kFolder : kUnknownField;
    case 8:
      if (name_is(name, "username")) return kUsername;
      return name_is(name, "password") ? kPassword : kUnknownField;
    case 10:
      if (name_is(name, "created_at")) return kCreatedAt;
      return name_is(name, "updated_at") ? kUpdatedAt : kUnknownField;
    case 11:
      return name_is(name, "totp_secret") ? kTotpSecret : kUnknownField;
    case 15:
      return name_is(name, "attachment_path") ? kAttachmentPath : kUnknownField;
    default:
      return kUnknownField;
  }
}

std::string* text_member(Record& r, Field f) {
  switch (f) {
    case kId:
      return &r.id;
    case kTitle:
      return &r.title;
    case kUsername:
      return &r.username;
    case kPassword:
      return &r.password;
    case kUrl:
      return &r.url;
    case kNotes:
      return &r.notes;
    case kFolder:
      return &r.folder;
    default:
      return nullptr;
  }
}

std::optional<std::string>* optional_member(Record& r, Field f) {
  if (f == kTotpSecret) return &r.totp_secret;
  if (f == kAttachmentPath) return &r.attachment_path;
  return nullptr;
}

std::int64_t* time_member(Record& r, Field f) {
  if (f == kCreatedAt) return &r.created_at;
  if (f == kUpdatedAt) return &r.updated_at;
  return nullptr;
}

// ---- writer ----

void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void append_optional(std::string& out, const std::optional<std::string>& s) {
  if (s) {
    json::write_string(out, *s);
  } else {
    out += "null";
  }
}

// Member names with their quotes, colon and the separating comma, so that a
// record costs one append per member.
void append_record(std::string& out, const Record& r) {
  out += "{\"id\":";
  json::write_string(out, r.id);
  out += ",\"title\":";
  json::write_string(out, r.title);
  out += ",\"username\":";
  json::write_string(out, r.username);
  out += ",\"password\":";
  json::write_string(out, r.password);
  out += ",\"url\":";
  json::write_string(out, r.url);
  out += ",\"notes\":";
  json::write_string(out, r.notes);
  out += ",\"totp_secret\":";
  append_optional(out, r.totp_secret);
  out += ",\"folder\":";
  json::write_string(out, r.folder);
  out += ",\"attachment_path\":";
  append_optional(out, r.attachment_path);
  out += ",\"created_at\":";
  append_i64(out, r.created_at);
  out += ",\"updated_at\":";
  append_i64(out, r.updated_at);
  out += '}';
}

// ---- body reader ----

json::Expected<void> read_field(json::Reader& reader, Record& r, Field f) {
  if (std::string* s = text_member(r, f)) return reader.read_string(*s, kStringExpected);
  if (std::optional<std::string>* o = optional_member(r, f)) {
    return reader.read_optional_string(*o, kStringExpected);
  }
  auto v = reader.read_i64(json::kI64Name);
  if (!v) return std::unexpected(v.error());
  *time_member(r, f) = *v;
  return {};
}

json::Expected<void> read_record_object(json::Reader& reader, Record& r, std::string& name) {
  if (auto s = reader.begin_object(); !s) return s;
  std::uint32_t seen = 0;
  while (true) {
    auto more = reader.next_member(name);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    Field f = field_of(name);
    if (f == kUnknownField) {
      if (auto s = reader.skip_value(); !s) return s;
      continue;
    }
    const std::uint32_t bit = 1u << f;
    if (seen & bit) return std::unexpected(reader.error(json::duplicate_field(kFieldNames[f])));
    seen |= bit;
    if (auto s = read_field(reader, r, f); !s) return s;
  }
  for (int f = 0; f < kFieldCount; ++f) {
    if (f == kTotpSecret || f == kAttachmentPath) continue;
    if (!(seen & (1u << f))) return std::unexpected(reader.error(json::missing_field(kFieldNames[f])));
  }
  return {};
}

json::Expected<void> read_record_array(json::Reader& reader, Record& r) {
  if (auto s = reader.begin_array(); !s) return s;
  for (int f = 0; f < kFieldCount; ++f) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      return std::unexpected(reader.error(json::invalid_length(f, kRecordLengthExpected)));
    }
    if (auto s = read_field(reader, r, static_cast<Field>(f)); !s) return s;
  }
  return reader.end_fixed_array(kFieldCount);
}

json::Expected<void> read_record(json::Reader& reader, Record& r, std::string& name) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token == json::Reader::Token::kObject) return read_record_object(reader, r, name);
  if (*token == json::Reader::Token::kArray) return read_record_array(reader, r);
  return std::unexpected(reader.type_error(kRecordExpected));
}

// `expected_count` reserves room up front: growing a vector of records moves
// them, and each moved-from record still wipes its buffers.
json::Expected<std::vector<Record>> read_records(json::Reader& reader, std::size_t expected_count) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token != json::Reader::Token::kArray) {
    return std::unexpected(reader.type_error(kSequenceExpected));
  }
  if (auto s = reader.begin_array(); !s) return std::unexpected(s.error());
  std::vector<Record> records;
  records.reserve(expected_count);
  std::string name;  // reused for every member name of every record
  while (true) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    Record& r = records.emplace_back();
    if (auto s = read_record(reader, r, name); !s) return std::unexpected(s.error());
  }
  return records;
}

json::Expected<std::vector<std::string>> read_folders(json::Reader& reader) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token != json::Reader::Token::kArray) {
    return std::unexpected(reader.type_error(kSequenceExpected));
  }
  if (auto s = reader.begin_array(); !s) return std::unexpected(s.error());
  std::vector<std::string> folders;
  while (true) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    std::string& folder = folders.emplace_back();
    if (auto s = reader.read_string(folder, kStringExpected); !s) return std::unexpected(s.error());
  }
  return folders;
}

json::Expected<void> read_vault_data_object(json::Reader& reader, VaultData& data,
                                            std::size_t expected_count) {
  if (auto s = reader.begin_object(); !s) return s;
  bool have_records = false;
  bool have_folders = false;
  std::string name;
  while (true) {
    auto more = reader.next_member(name);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (name == "records") {
      if (have_records) return std::unexpected(reader.error(json::duplicate_field("records")));
      have_records = true;
      auto records = read_records(reader, expected_count);
      if (!records) return std::unexpected(records.error());
      data.records = std::move(*records);
    } else if (name == "folders") {
      if (have_folders) return std::unexpected(reader.error(json::duplicate_field("folders")));
      have_folders = true;
      auto folders = read_folders(reader);
      if (!folders) return std::unexpected(folders.error());
      data.folders = std::move(*folders);
    } else if (auto s = reader.skip_value(); !s) {
      return s;
    }
  }
  if (!have_records) return std::unexpected(reader.error(json::missing_field("records")));
  if (!have_folders) return std::unexpected(reader.error(json::missing_field("folders")));
  return {};
}

json::Expected<void> read_vault_data_array(json::Reader& reader, VaultData& data,
                                           std::size_t expected_count) {
  if (auto s = reader.begin_array(); !s) return s;
  auto more = reader.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(reader.error(json::invalid_length(0, kVaultDataLengthExpected)));
  auto records = read_records(reader, expected_count);
  if (!records) return std::unexpected(records.error());
  data.records = std::move(*records);
  more = reader.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(reader.error(json::invalid_length(1, kVaultDataLengthExpected)));
  auto folders = read_folders(reader);
  if (!folders) return std::unexpected(folders.error());
  data.folders = std::move(*folders);
  return reader.end_fixed_array(2);
}

// ---- argument reader ----

// Checks one member of a parsed argument and stores it in the record.
std::optional<std::string> take_arg(const json::Value& v, Record& r, Field f) {
  if (std::string* s = text_member(r, f)) {
    if (!v.is_string()) return json::invalid_type(json::describe(v), kStringExpected);
    *s = v.as_string();
    return std::nullopt;
  }
  if (std::optional<std::string>* o = optional_member(r, f)) {
    if (v.is_null()) {
      o->reset();
    } else if (v.is_string()) {
      *o = v.as_string();
    } else {
      return json::invalid_type(json::describe(v), kStringExpected);
    }
    return std::nullopt;
  }
  std::int64_t* t = time_member(r, f);
  switch (v.kind()) {
    case json::Kind::kInt:
      *t = v.as_int();
      return std::nullopt;
    case json::Kind::kUInt:
      if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return json::invalid_value(json::describe(v), json::kI64Name);
      }
      *t = static_cast<std::int64_t>(v.as_uint());
      return std::nullopt;
    default:
      return json::invalid_type(json::describe(v), json::kI64Name);
  }
}

}  // namespace

Record::~Record() {
  wipe(id);
  wipe(title);
  wipe(username);
  wipe(password);
  wipe(url);
  wipe(notes);
  if (totp_secret) wipe(*totp_secret);
  wipe(folder);
  if (attachment_path) wipe(*attachment_path);
}

std::size_t record_text_size(const Record& r) {
  return r.id.size() + r.title.size() + r.username.size() + r.password.size() + r.url.size() +
         r.notes.size() + r.folder.size() + (r.totp_secret ? r.totp_secret->size() : 0) +
         (r.attachment_path ? r.attachment_path->size() : 0);
}

std::size_t records_json_bound(const std::vector<Record>& records) {
  constexpr std::size_t kRecordOverhead = 256;  // names, quotes, commas, two integers
  std::size_t bytes = 2;
  for (const Record& r : records) bytes += kRecordOverhead + 6 * record_text_size(r);
  return bytes;
}

std::size_t vault_data_json_bound(const VaultData& data) {
  constexpr std::size_t kStringOverhead = 8;
  std::size_t bytes = 64 + records_json_bound(data.records);
  for (const std::string& f : data.folders) bytes += kStringOverhead + 6 * f.size();
  return bytes;
}

namespace {

// REQUIRES: room for the whole array reserved.
template <class Keep>
void append_records(const std::vector<Record>& records, std::string& out, const Keep& keep) {
  out += '[';
  bool first = true;
  for (const Record& r : records) {
    if (!keep(r)) continue;
    if (!first) out += ',';
    first = false;
    append_record(out, r);
  }
  out += ']';
}

bool keep_all(const Record&) { return true; }

}  // namespace

void records_to_json(const std::vector<Record>& records, std::string& out) {
  out.reserve(out.size() + records_json_bound(records));
  append_records(records, out, keep_all);
}

void records_to_json(const std::vector<Record>& records, std::string& out,
                     const std::function<bool(const Record&)>& keep) {
  out.reserve(out.size() + records_json_bound(records));
  append_records(records, out, keep);
}

void vault_data_to_json(const VaultData& data, std::string& out) {
  out.reserve(out.size() + vault_data_json_bound(data));
  out += "{\"records\":";
  append_records(data.records, out, keep_all);
  out += ",\"folders\":[";
  for (std::size_t i = 0; i < data.folders.size(); ++i) {
    if (i != 0) out += ',';
    json::write_string(out, data.folders[i]);
  }
  out += "]}";
}

json::Expected<std::vector<Record>> record_from_json(json::Reader& reader) { return read_records(reader, 0); }

json::Expected<VaultData> vault_data_from_json(std::string_view text) {
  json::Reader reader(text);
  // Real records take a few hundred bytes of body; a guess on the low side
  // costs little memory and saves most of the vector's regrowth.
  const std::size_t expected_count = text.size() / 256;
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  VaultData data;
  json::Expected<void> read;
  if (*token == json::Reader::Token::kObject) {
    read = read_vault_data_object(reader, data, expected_count);
  } else if (*token == json::Reader::Token::kArray) {
    read = read_vault_data_array(reader, data, expected_count);
  } else {
    return std::unexpected(reader.type_error(kVaultDataExpected));
  }
  if (!read) return std::unexpected(read.error());
  if (auto s = reader.finish(); !s) return std::unexpected(s.error());
  return data;
}

Result<Record, std::string> record_from_arg(const json::Value& value) {
  Record r;
  if (value.is_array()) {
    const json::Array& a = value.as_array();
    const std::size_t n = std::min<std::size_t>(a.size(), kFieldCount);
    for (std::size_t i = 0; i < n; ++i) {
      if (auto e = take_arg(a[i], r, static_cast<Field>(i))) return std::unexpected(std::move(*e));
    }
    if (a.size() < kFieldCount) return std::unexpected(json::invalid_length(a.size(), kRecordLengthExpected));
    if (a.size() > kFieldCount) return std::unexpected(json::invalid_length(a.size(), kTooManyExpected));
    return r;
  }
  if (!value.is_object()) return std::unexpected(json::invalid_type(json::describe(value), kRecordExpected));

  // The object is ordered by name bytes, which is the order the members are
  // judged in.
  std::uint32_t seen = 0;
  for (const auto& [name, member] : value.as_object()) {
    Field f = field_of(name);
    if (f == kUnknownField) continue;
    seen |= 1u << f;
    if (auto e = take_arg(member, r, f)) return std::unexpected(std::move(*e));
  }
  for (int f = kTitle; f < kFieldCount; ++f) {
    if (f == kTotpSecret || f == kAttachmentPath) continue;
    if (!(seen & (1u << f))) return std::unexpected(json::missing_field(kFieldNames[f]));
  }
  return r;
}

Record clone_record(const Record& record) { return Record(record); }

std::string new_record_id() {
  std::uint8_t bytes[16];
  cipher::random_bytes(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0f];
  }
  return id;
}

}  // namespace quillock
