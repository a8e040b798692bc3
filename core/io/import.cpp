#include "core/io/import.h"

#include <array>
#include <utility>

#include "core/base/secret.h"
#include "core/io/export.h"
#include "core/json/reader.h"

namespace quillock {

namespace {

using Token = json::Reader::Token;

constexpr std::string_view kImportFolder = "导入";
constexpr std::string_view kStringExpected = "a string";
constexpr std::string_view kSequenceExpected = "a sequence";

// A struct read member by member: `member(index)` reads the value of member
// `index` (or the next positional element). Names outside `names` are
// skipped; a name seen twice is refused; the first missing required member
// (all of those below `required`) is reported.
template <std::size_t N, class ReadMember>
json::Expected<void> read_struct(json::Reader& reader, const std::array<std::string_view, N>& names,
                                 std::size_t required, std::string_view struct_name,
                                 std::string_view length_expected, ReadMember member) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token == Token::kObject) {
    if (auto s = reader.begin_object(); !s) return s;
    std::array<bool, N> seen{};
    std::string name;
    while (true) {
      auto more = reader.next_member(name);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      std::size_t index = N;
      for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) index = i;
      }
      if (index == N) {
        if (auto s = reader.skip_value(); !s) return s;
        continue;
      }
      if (seen[index]) return std::unexpected(reader.error(json::duplicate_field(names[index])));
      seen[index] = true;
      if (auto s = member(index); !s) return s;
    }
    for (std::size_t i = 0; i < required; ++i) {
      if (!seen[i]) return std::unexpected(reader.error(json::missing_field(names[i])));
    }
    return {};
  }
  if (*token == Token::kArray) {
    if (auto s = reader.begin_array(); !s) return s;
    for (std::size_t i = 0; i < N; ++i) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        if (i < required) return std::unexpected(reader.error(json::invalid_length(i, length_expected)));
        return {};
      }
      if (auto s = member(i); !s) return s;
    }
    return reader.end_fixed_array(N);
  }
  return std::unexpected(reader.type_error(struct_name));
}

template <class T, class ReadElement>
json::Expected<void> read_list(json::Reader& reader, std::vector<T>& out, ReadElement element) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::kArray) return std::unexpected(reader.type_error(kSequenceExpected));
  if (auto s = reader.begin_array(); !s) return s;
  out.clear();
  while (true) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto s = element(out.emplace_back()); !s) return s;
  }
}

json::Expected<void> read_folder(json::Reader& reader, BitwardenFolder& folder) {
  static constexpr std::array<std::string_view, 1> kNames = {"name"};
  return read_struct(reader, kNames, 1, "struct BitwardenFolder", "struct BitwardenFolder with 1 element",
                     [&](std::size_t) { return reader.read_string(folder.name, kStringExpected); });
}

json::Expected<void> read_item(json::Reader& reader, BitwardenItem& item) {
  static constexpr std::array<std::string_view, 5> kNames = {"name", "username", "password", "notes",
                                                             "folders"};
  return read_struct(reader, kNames, 1, "struct BitwardenItem", "struct BitwardenItem with 5 elements",
                     [&](std::size_t i) -> json::Expected<void> {
                       switch (i) {
                         case 0:
                           return reader.read_string(item.name, kStringExpected);
                         case 1:
                           return reader.read_string(item.username, kStringExpected);
                         case 2:
                           return reader.read_string(item.password, kStringExpected);
                         case 3:
                           return reader.read_string(item.notes, kStringExpected);
                         default:
                           return read_list(reader, item.folders,
                                            [&](BitwardenFolder& f) { return read_folder(reader, f); });
                       }
                     });
}

json::Expected<void> read_export(json::Reader& reader, BitwardenExport& doc) {
  static constexpr std::array<std::string_view, 2> kNames = {"encrypted", "items"};
  return read_struct(reader, kNames, 1, "struct BitwardenExport", "struct BitwardenExport with 2 elements",
                     [&](std::size_t i) -> json::Expected<void> {
                       if (i == 0) {
                         auto b = reader.read_bool("a boolean");
                         if (!b) return std::unexpected(b.error());
                         doc.encrypted = *b;
                         return {};
                       }
                       return read_list(reader, doc.items,
                                        [&](BitwardenItem& item) { return read_item(reader, item); });
                     });
}

std::string* row_field(KeepassRow& row, std::size_t index) {
  switch (index) {
    case 0:
      return &row.title;
    case 1:
      return &row.username;
    case 2:
      return &row.password;
    case 3:
      return &row.url;
    case 4:
      return &row.notes;
    default:
      return nullptr;  // further fields are not kept
  }
}

Record new_import_record(const Clock& clock) {
  Record r;
  r.id = new_record_id();
  r.created_at = clock.unix_seconds();
  r.updated_at = clock.unix_seconds();
  return r;
}

Result<std::size_t, std::string> import_bitwarden(VaultSlot& slot, std::string_view content,
                                                  const Clock& clock) {
  // The whole document is read before anything is added.
  auto doc = parse_bitwarden_json(content);
  if (!doc) return std::unexpected(error_message(AppError::serialization(doc.error().to_string())));
  std::size_t added = 0;
  for (BitwardenItem& item : doc->items) {
    Record r = new_import_record(clock);
    r.title = std::move(item.name);
    r.username = std::move(item.username);
    r.password = std::move(item.password);
    r.notes = std::move(item.notes);
    r.folder = item.folders.empty() ? std::string(kImportFolder) : std::move(item.folders.front().name);
    if (auto pushed = push_record(slot, std::move(r)); !pushed) {
      return std::unexpected(error_message(pushed.error()));
    }
    ++added;
  }
  return added;
}

Result<std::size_t, std::string> import_keepass(VaultSlot& slot, std::string_view content,
                                                const Clock& clock) {
  KeepassCsvReader reader(content);
  KeepassRow row;
  std::size_t added = 0;
  while (reader.next(row)) {
    Record r = new_import_record(clock);
    r.title = std::move(row.title);
    r.username = std::move(row.username);
    r.password = std::move(row.password);
    r.url = std::move(row.url);
    r.notes = std::move(row.notes);
    r.folder = kImportFolder;
    if (auto pushed = push_record(slot, std::move(r)); !pushed) {
      return std::unexpected(error_message(pushed.error()));
    }
    ++added;
  }
  return added;
}

}  // namespace

BitwardenItem::~BitwardenItem() {
  wipe(name);
  wipe(username);
  wipe(password);
  wipe(notes);
}

KeepassRow::~KeepassRow() {
  wipe(title);
  wipe(username);
  wipe(password);
  wipe(url);
  wipe(notes);
}

json::Expected<BitwardenExport> parse_bitwarden_json(std::string_view content) {
  json::Reader reader(content);
  BitwardenExport doc;
  if (auto s = read_export(reader, doc); !s) return std::unexpected(s.error());
  if (auto s = reader.finish(); !s) return std::unexpected(s.error());
  return doc;
}

bool KeepassCsvReader::next(KeepassRow& row) {
  while (pos_ < in_.size()) {
    // The line ends at the first line feed outside quotes. A doubled quote
    // flips the flag twice, so it never ends a quoted part here.
    std::size_t end = pos_;
    for (bool quoted = false; end < in_.size(); ++end) {
      if (in_[end] == '"') quoted = !quoted;
      if (in_[end] == '\n' && !quoted) break;
    }
    std::string_view line = in_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (end < in_.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("Title,") || line.starts_with("Group,")) continue;

    // Each field fits in the line: reserving that much up front means no
    // reallocation leaves a copy of a password behind.
    for (std::size_t i = 0; i < 5; ++i) {
      std::string* f = row_field(row, i);
      wipe(*f);
      f->reserve(line.size());
    }
    std::size_t field = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        // Inside quotes a doubled quote is one literal quote; any other
        // quote opens or closes a quoted part and is not kept.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          if (std::string* f = row_field(row, field)) *f += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      if (c == ',' && !quoted) {
        ++field;
        continue;
      }
      // Line breaks inside quotes land here and stay in the field.
      if (std::string* f = row_field(row, field)) *f += c;
    }
    if (field + 1 >= 3) return true;
  }
  return false;
}

Result<std::size_t, std::string> import_from_file(VaultSlot& slot, std::string_view content,
                                                  std::string_view format, const Clock& clock) {
  if (format == "bitwarden_json") return import_bitwarden(slot, content, clock);
  if (format == "keepass_csv") return import_keepass(slot, content, clock);
  return std::unexpected(unsupported_format_text(format));
}

}  // namespace quillock
