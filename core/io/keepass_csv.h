#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillock {

// The fields of one "keepass_csv" line that make a record.
struct KeepassRow {
  std::string title;
  std::string username;
  std::string password;
  std::string url;
  std::string notes;
  // The last piece of the entry's group path ("Root/Mail" gives "Mail");
  // empty when the file has no Group column or the piece is empty.
  std::string folder;
  // The one-time-code secret as the file holds it (base32 or an otpauth://
  // URI); empty when there is none.
  std::string totp;

  KeepassRow() = default;
  KeepassRow(KeepassRow&&) noexcept = default;
  KeepassRow& operator=(KeepassRow&&) noexcept = default;
  KeepassRow(const KeepassRow&) = delete;
  KeepassRow& operator=(const KeepassRow&) = delete;
  ~KeepassRow();
};

// Reads "keepass_csv" content one usable line at a time. Lines end at LF (a
// CR right before it goes with it). Fields are split at commas outside
// quotes; quotes are not kept, except that "" inside a quoted field gives
// one quote, and a line break inside a quoted field belongs to the field.
//
// Columns: when the first line is a header, quoted or not, that names at
// least two of the known columns (ASCII letter case ignored: Title, User
// Name / UserName / Username, Password, URL, Notes, Group, TOTP), columns
// are taken by those names, other columns are dropped and the header is no
// record. Otherwise the columns are by position: title, user name,
// password, address, notes, and further ones dropped.
//
// Skipped lines: one that starts "Title," or "Group,", and one with fewer
// than 3 fields (fewer than the header's column count, when that is less).
class KeepassCsvReader {
 public:
  explicit KeepassCsvReader(std::string_view content);
  // The next usable line, or false at the end of the content.
  bool next(KeepassRow& row);

  // Where each field of a line goes.
  enum class Column : std::uint8_t { kTitle, kUsername, kPassword, kUrl, kNotes, kGroup, kTotp, kDropped };

 private:
  // The next line (without its line end), or false at the end of the content.
  bool next_line(std::string_view& line);

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<Column> columns_;
  std::size_t min_fields_ = 3;
};

}  // namespace quillock
