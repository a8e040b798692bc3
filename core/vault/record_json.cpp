#include "core/vault/record_json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "core/json/struct_reader.h"
#include "core/vault/record_fields.h"

namespace quillock {

using detail::kRecordFieldCount;
using detail::kRecordFieldNames;
using detail::kRecordFields;

namespace {

constexpr std::string_view kRecordExpected = "struct Record";
constexpr std::string_view kTooManyExpected = "fewer elements in array";
constexpr std::string_view kStringExpected = "a string";

template <class F>
void for_each_index(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) { (f(std::integral_constant<std::size_t, I>{}), ...); }
  (std::make_index_sequence<kRecordFieldCount>{});
}

// ---- compact writer ----

// What precedes each member's value in the compact form: `{"id":`, then
// `,"title":` and so on, built from the names at compile time so that a
// record costs one append per member name.
struct CompactPrefixes {
  std::array<char, 256> text{};
  std::array<std::size_t, kRecordFieldCount + 1> start{};
};

constexpr CompactPrefixes make_prefixes() {
  CompactPrefixes p;
  std::size_t n = 0;
  for (std::size_t i = 0; i < kRecordFieldCount; ++i) {
    p.start[i] = n;
    p.text[n++] = i == 0 ? '{' : ',';
    p.text[n++] = '"';
    for (char c : kRecordFieldNames[i]) p.text[n++] = c;
    p.text[n++] = '"';
    p.text[n++] = ':';
  }
  p.start[kRecordFieldCount] = n;
  return p;
}
constexpr CompactPrefixes kPrefixes = make_prefixes();

constexpr std::string_view prefix(std::size_t i) {
  return std::string_view(kPrefixes.text.data() + kPrefixes.start[i],
                          kPrefixes.start[i + 1] - kPrefixes.start[i]);
}

void append_value(std::string& out, const Text& s) { json::write_string(out, s); }
void append_value(std::string& out, const std::optional<Text>& s) { json::write_optional_string(out, s); }
void append_value(std::string& out, std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void append_record(std::string& out, const Record& r) {
  for_each_index([&](auto i) {
    out += prefix(i);
    append_value(out, r.*(std::get<i>(kRecordFields).member));
  });
  out += '}';
}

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

void write_value(json::Writer& w, const Text& s) { w.string(s); }
void write_value(json::Writer& w, const std::optional<Text>& s) { w.optional_string(s); }
void write_value(json::Writer& w, std::int64_t v) { w.i64(v); }

// ---- body reader ----

json::Expected<void> read_value(json::Reader& reader, Text& s) {
  return reader.read_string(s, kStringExpected);
}
json::Expected<void> read_value(json::Reader& reader, std::optional<Text>& s) {
  return reader.read_optional_string(s, kStringExpected);
}
json::Expected<void> read_value(json::Reader& reader, std::int64_t& v) {
  auto read = reader.read_i64(json::kI64Name);
  if (!read) return std::unexpected(std::move(read.error()));
  v = *read;
  return {};
}

template <std::size_t I>
json::Expected<void> read_field(json::Reader& reader, Record& r) {
  return read_value(reader, r.*(std::get<I>(kRecordFields).member));
}

// Every member is required but the optional ones; the array form holds all
// eleven.
constexpr auto kRecordSpec = []<std::size_t... I>(std::index_sequence<I...>) {
  return json::StructSpec<Record, kRecordFieldCount>{
      kRecordExpected,
      {{json::Member<Record>{kRecordFieldNames[I], !detail::kRecordFieldOptional<I>, &read_field<I>}...}},
      kRecordFieldCount};
}
(std::make_index_sequence<kRecordFieldCount>{});

// `expected_count` reserves room up front: growing a vector of records moves
// them, and each moved-from record still wipes its buffers.
json::Expected<std::vector<Record>> read_records(json::Reader& reader, std::size_t expected_count) {
  std::vector<Record> records;
  records.reserve(expected_count);
  std::string name;  // reused for every member name of every record
  auto read = json::read_sequence(reader, records, [&](json::Reader& r, Record& record) {
    return json::read_struct(r, kRecordSpec, record, name);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return records;
}

struct VaultDataTarget {
  VaultData data;
  std::size_t expected_count = 0;
};

constexpr json::StructSpec<VaultDataTarget, 2> kVaultDataSpec = {
    "struct VaultData",
    {{
        {"records", true,
         [](json::Reader& reader, VaultDataTarget& t) -> json::Expected<void> {
           auto records = read_records(reader, t.expected_count);
           if (!records) return std::unexpected(std::move(records.error()));
           t.data.records = std::move(*records);
           return {};
         }},
        {"folders", true,
         [](json::Reader& reader, VaultDataTarget& t) {
           return json::read_sequence(reader, t.data.folders, [](json::Reader& r, std::string& folder) {
             return r.read_string(folder, kStringExpected);
           });
         }},
    }},
    2};

// ---- argument reader ----

// Checks one member of a parsed argument and stores it; the fault's text
// when it does not fit.
std::optional<std::string> take_value(const json::Value& v, Text& s) {
  if (!v.is_string()) return json::invalid_type(json::describe(v), kStringExpected);
  s = v.as_string();
  return std::nullopt;
}
std::optional<std::string> take_value(const json::Value& v, std::optional<Text>& s) {
  if (v.is_null()) {
    s.reset();
  } else if (v.is_string()) {
    s = v.as_string();
  } else {
    return json::invalid_type(json::describe(v), kStringExpected);
  }
  return std::nullopt;
}
std::optional<std::string> take_value(const json::Value& v, std::int64_t& t) {
  switch (v.kind()) {
    case json::Kind::kInt:
      t = v.as_int();
      return std::nullopt;
    case json::Kind::kUInt:
      if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return json::invalid_value(json::describe(v), json::kI64Name);
      }
      t = static_cast<std::int64_t>(v.as_uint());
      return std::nullopt;
    default:
      return json::invalid_type(json::describe(v), json::kI64Name);
  }
}

using TakeArg = std::optional<std::string> (*)(const json::Value& v, Record& r);

template <std::size_t I>
std::optional<std::string> take_arg(const json::Value& v, Record& r) {
  return take_value(v, r.*(std::get<I>(kRecordFields).member));
}

constexpr auto kTakeArg = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<TakeArg, kRecordFieldCount>{&take_arg<I>...};
}
(std::make_index_sequence<kRecordFieldCount>{});

constexpr auto kRequired = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool, kRecordFieldCount>{!detail::kRecordFieldOptional<I>...};
}
(std::make_index_sequence<kRecordFieldCount>{});

}  // namespace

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

void write_record(json::Writer& w, const Record& r) {
  w.begin_object();
  detail::for_each_record_member(r, [&](std::string_view name, const auto& member) {
    w.key(name);
    write_value(w, member);
  });
  w.end_object();
}

json::Expected<std::vector<Record>> record_from_json(json::Reader& reader) { return read_records(reader, 0); }

json::Expected<VaultData> vault_data_from_json(std::string_view text) {
  json::Reader reader(text);
  VaultDataTarget target;
  // Real records take a few hundred bytes of body; a guess on the low side
  // costs little memory and saves most of the vector's regrowth.
  target.expected_count = text.size() / 256;
  // The records' texts, one after another in blocks of their own. A text
  // takes its JSON form at most, plus a few bytes of bookkeeping; half as
  // much again covers those, and should it not, another block follows.
  TextArena arena(text.size() + text.size() / 2);
  if (auto read = json::read_struct(reader, kVaultDataSpec, target); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return std::move(target.data);
}

Result<Record, std::string> record_from_arg(const json::Value& value) {
  Record r;
  if (value.is_array()) {
    const json::Array& a = value.as_array();
    const std::size_t n = std::min(a.size(), kRecordFieldCount);
    for (std::size_t i = 0; i < n; ++i) {
      if (auto e = kTakeArg[i](a[i], r)) return std::unexpected(std::move(*e));
    }
    if (a.size() < kRecordFieldCount) {
      return std::unexpected(
          json::invalid_length(a.size(), json::elements_expected(kRecordExpected, kRecordFieldCount)));
    }
    if (a.size() > kRecordFieldCount)
      return std::unexpected(json::invalid_length(a.size(), kTooManyExpected));
    return r;
  }
  if (!value.is_object()) return std::unexpected(json::invalid_type(json::describe(value), kRecordExpected));

  // The object is ordered by name bytes, which is the order the members are
  // judged in.
  std::array<bool, kRecordFieldCount> seen{};
  for (const auto& [name, member] : value.as_object()) {
    const auto it = std::ranges::find(kRecordFieldNames, std::string_view(name));
    if (it == kRecordFieldNames.end()) continue;
    const auto i = static_cast<std::size_t>(it - kRecordFieldNames.begin());
    seen[i] = true;
    if (auto e = kTakeArg[i](member, r)) return std::unexpected(std::move(*e));
  }
  // The id may be missing: add_record makes one.
  for (std::size_t i = 1; i < kRecordFieldCount; ++i) {
    if (kRequired[i] && !seen[i]) return std::unexpected(json::missing_field(kRecordFieldNames[i]));
  }
  return r;
}

}  // namespace quillock
