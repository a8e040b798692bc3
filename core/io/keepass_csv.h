#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillock {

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

}  // namespace quillock
