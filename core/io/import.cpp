#include "core/io/import.h"

#include <array>
#include <utility>

#include "core/base/secret.h"
#include "core/io/export.h"
#include "core/json/reader.h"
#include "core/json/struct_reader.h"

namespace quillock {

namespace {

constexpr std::string_view kImportFolder = "导入";
constexpr std::string_view kStringExpected = "a string";

constexpr json::StructSpec<BitwardenFolder, 1> kFolderSpec = {
    "struct BitwardenFolder",
    {{{"name", true,
       [](json::Reader& r, BitwardenFolder& f) { return r.read_string(f.name, kStringExpected); }}}},
    1};

json::Expected<void> read_folders(json::Reader& reader, BitwardenItem& item) {
  return json::read_sequence(reader, item.folders, [](json::Reader& r, BitwardenFolder& f) {
    return json::read_struct(r, kFolderSpec, f);
  });
}

// Only the name is required; the array form may stop after it.
constexpr json::StructSpec<BitwardenItem, 5> kItemSpec = {
    "struct BitwardenItem",
    {{
        {"name", true,
         [](json::Reader& r, BitwardenItem& i) { return r.read_string(i.name, kStringExpected); }},
        {"username", false,
         [](json::Reader& r, BitwardenItem& i) { return r.read_string(i.username, kStringExpected); }},
        {"password", false,
         [](json::Reader& r, BitwardenItem& i) { return r.read_string(i.password, kStringExpected); }},
        {"notes", false,
         [](json::Reader& r, BitwardenItem& i) { return r.read_string(i.notes, kStringExpected); }},
        {"folders", false, read_folders},
    }},
    1};

json::Expected<void> read_encrypted(json::Reader& reader, BitwardenExport& doc) {
  auto b = reader.read_bool("a boolean");
  if (!b) return std::unexpected(std::move(b.error()));
  doc.encrypted = *b;
  return {};
}

json::Expected<void> read_items(json::Reader& reader, BitwardenExport& doc) {
  return json::read_sequence(reader, doc.items, [](json::Reader& r, BitwardenItem& item) {
    return json::read_struct(r, kItemSpec, item);
  });
}

constexpr json::StructSpec<BitwardenExport, 2> kExportSpec = {
    "struct BitwardenExport", {{{"encrypted", true, read_encrypted}, {"items", false, read_items}}}, 1};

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
  if (auto s = json::read_struct(reader, kExportSpec, doc); !s) return std::unexpected(s.error());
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
