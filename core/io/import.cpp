#include "core/io/import.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/io/bitwarden_json.h"
#include "core/io/io_texts.h"
#include "core/io/keepass_csv.h"

namespace quillock {
namespace {

// Ids are given once every record is built (give_ids).
Record new_import_record(const Clock& clock) {
  Record r;
  r.created_at = clock.unix_seconds();
  r.updated_at = clock.unix_seconds();
  return r;
}

// An empty secret column or member means the entry has none.
std::optional<Text> totp_secret_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return Text(text);
}

// The top-level folders by id, sorted once, so that each item's folderId
// costs a search instead of a walk of the list. A file whose items name
// none of its folders would otherwise take time growing with the square of
// its size. An id given twice names its first folder.
class FolderIndex {
 public:
  explicit FolderIndex(const std::vector<BitwardenFolderEntry>& folders) {
    by_id_.reserve(folders.size());
    for (const BitwardenFolderEntry& folder : folders) {
      if (folder.id) by_id_.push_back({*folder.id, &folder.name});
    }
    std::stable_sort(by_id_.begin(), by_id_.end(),
                     [](const Entry& a, const Entry& b) { return a.id < b.id; });
  }

  const std::string* find(std::string_view id) const {
    const auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                     [](const Entry& e, std::string_view key) { return e.id < key; });
    return it != by_id_.end() && it->id == id ? it->name : nullptr;
  }

 private:
  struct Entry {
    std::string_view id;
    const std::string* name;
  };
  std::vector<Entry> by_id_;
};

// The folder of an item: its own first folder when it lists any, else the
// top-level folder that its folderId names, else none.
const std::string* item_folder(const BitwardenItem& item, const FolderIndex& folders) {
  if (!item.folders.empty()) return &item.folders.front().name;
  if (!item.folder_id) return nullptr;
  return folders.find(*item.folder_id);
}

Result<std::vector<Record>> read_bitwarden(std::string_view content, const Clock& clock) {
  // The whole document is read before anything is added.
  auto doc = parse_bitwarden_json(content);
  if (!doc) return fail(AppError::serialization(doc.error().to_string()));
  if (doc->encrypted) return fail(AppError::other(std::string(kEncryptedExportText)));
  const FolderIndex folders(doc->folders);
  std::vector<Record> records;
  records.reserve(doc->items.size());
  for (const BitwardenItem& item : doc->items) {
    Record& r = records.emplace_back(new_import_record(clock));
    r.title = item.name;
    r.username = item.username;
    r.password = item.password;
    r.notes = item.notes;
    // Exports keep a login's credentials under `login`; the item's own
    // members stand where it has none.
    if (const auto& login = item.login) {
      if (login->username) r.username = *login->username;
      if (login->password) r.password = *login->password;
      if (login->totp) r.totp_secret = totp_secret_of(*login->totp);
      for (const BitwardenUri& uri : login->uris) {
        if (uri.uri) {
          r.url = *uri.uri;
          break;
        }
      }
    }
    const std::string* folder = item_folder(item, folders);
    r.folder = folder ? std::string_view(*folder) : kImportFolder;
  }
  return records;
}

std::vector<Record> read_keepass(std::string_view content, const Clock& clock) {
  KeepassCsvReader reader(content);
  KeepassRow row;
  std::vector<Record> records;
  while (reader.next(row)) {
    Record& r = records.emplace_back(new_import_record(clock));
    r.title = row.title;
    r.username = row.username;
    r.password = row.password;
    r.url = row.url;
    r.notes = row.notes;
    r.totp_secret = totp_secret_of(row.totp);
    r.folder = row.folder.empty() ? kImportFolder : std::string_view(row.folder);
  }
  return records;
}

Result<std::vector<Record>> read_entries(std::string_view content, std::string_view format,
                                         const Clock& clock) {
  if (format == "bitwarden_json") return read_bitwarden(content, clock);
  if (format == "keepass_csv") return read_keepass(content, clock);
  return fail(unsupported_format(format));
}

void give_ids(std::vector<Record>& records) {
  const std::vector<std::string> ids = new_record_ids(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) records[i].id = ids[i];
}

}  // namespace

Result<std::size_t> import_from_file(VaultSlot& slot, std::string_view content, std::string_view format,
                                     const Clock& clock) {
  auto records = read_entries(content, format, clock);
  if (!records) return fail(records.error());
  const std::size_t count = records->size();
  if (count == 0) return 0;
  give_ids(*records);
  if (auto pushed = push_records(slot, std::move(*records)); !pushed) return fail(pushed.error());
  return count;
}

}  // namespace quillock
