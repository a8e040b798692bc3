#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/clock.h"
#include "core/base/result.h"
#include "core/json/error.h"
#include "core/vault/record.h"
#include "core/vault/vault_store.h"

namespace quillock {

// The password-manager JSON export that "bitwarden_json" reads. Each type is
// read from an object (members by name, unknown ones skipped, a repeated one
// refused, null never standing in for a missing member) or from an array
// holding the members by position, trailing defaulted members left out.
struct BitwardenFolder {
  std::string name;
};

struct BitwardenItem {
  std::string name;
  std::string username;
  std::string password;
  std::string notes;
  std::vector<BitwardenFolder> folders;

  BitwardenItem() = default;
  BitwardenItem(const BitwardenItem&) = default;
  BitwardenItem& operator=(const BitwardenItem&) = default;
  BitwardenItem(BitwardenItem&&) noexcept = default;
  BitwardenItem& operator=(BitwardenItem&&) noexcept = default;
  // Holds a password: wiped when released.
  ~BitwardenItem();
};

struct BitwardenExport {
  bool encrypted = false;
  std::vector<BitwardenItem> items;
};

// Parses a whole document (whitespace around it only). Errors carry the
// reader's description and place.
json::Expected<BitwardenExport> parse_bitwarden_json(std::string_view content);

// The five leading fields of one "keepass_csv" line: title, user name,
// password, address, notes; further fields are dropped.
struct KeepassRow {
  std::string title;
  std::string username;
  std::string password;
  std::string url;
  std::string notes;

  KeepassRow() = default;
  KeepassRow(KeepassRow&&) noexcept = default;
  KeepassRow& operator=(KeepassRow&&) noexcept = default;
  KeepassRow(const KeepassRow&) = delete;
  KeepassRow& operator=(const KeepassRow&) = delete;
  ~KeepassRow();
};

// Reads "keepass_csv" content one usable line at a time. Lines end at LF (a
// CR right before it goes with it); a line starting "Title," or "Group," and
// a line of fewer than 3 fields are skipped. Fields are split at commas
// outside quotes; quotes are not kept, except that "" inside a quoted field
// gives one quote, and a line break inside a quoted field belongs to the
// field.
class KeepassCsvReader {
 public:
  explicit KeepassCsvReader(std::string_view content) : in_(content) {}
  // The next usable line, or false at the end of the content.
  bool next(KeepassRow& row);

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

// Adds each entry of `content` as a new record ("导入" unless the source
// names a folder), stamped from `clock`, through push_record one by one. Gives
// the number added, or the reply text: the unsupported-format text, the
// Serialization message of a document that does not read (nothing added), or
// the message of the first failed add (earlier ones stay).
Result<std::size_t, std::string> import_from_file(VaultSlot& slot, std::string_view content,
                                                  std::string_view format, const Clock& clock);

}  // namespace quillock
