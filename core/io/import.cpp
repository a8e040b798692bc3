#include "core/io/import.h"

#include <utility>

#include "core/io/bitwarden_json.h"
#include "core/io/io_texts.h"
#include "core/io/keepass_csv.h"

namespace quillock {
namespace {

Record new_import_record(const Clock& clock) {
  Record r;
  r.id = new_record_id();
  r.created_at = clock.unix_seconds();
  r.updated_at = clock.unix_seconds();
  return r;
}

Result<std::size_t> import_bitwarden(VaultSlot& slot, std::string_view content, const Clock& clock) {
  // The whole document is read before anything is added.
  auto doc = parse_bitwarden_json(content);
  if (!doc) return fail(AppError::serialization(doc.error().to_string()));
  std::size_t added = 0;
  for (BitwardenItem& item : doc->items) {
    Record r = new_import_record(clock);
    r.title = std::move(item.name);
    r.username = std::move(item.username);
    r.password = std::move(item.password);
    r.notes = std::move(item.notes);
    r.folder = item.folders.empty() ? std::string(kImportFolder) : std::move(item.folders.front().name);
    if (auto pushed = push_record(slot, std::move(r)); !pushed) {
      return fail(pushed.error());
    }
    ++added;
  }
  return added;
}

Result<std::size_t> import_keepass(VaultSlot& slot, std::string_view content, const Clock& clock) {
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
      return fail(pushed.error());
    }
    ++added;
  }
  return added;
}

}  // namespace

Result<std::size_t> import_from_file(VaultSlot& slot, std::string_view content, std::string_view format,
                                     const Clock& clock) {
  if (format == "bitwarden_json") return import_bitwarden(slot, content, clock);
  if (format == "keepass_csv") return import_keepass(slot, content, clock);
  return fail(unsupported_format(format));
}

}  // namespace quillock
