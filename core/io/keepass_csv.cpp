#include "core/io/keepass_csv.h"

#include "core/base/secret.h"

namespace quillock {
namespace {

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

}  // namespace

KeepassRow::~KeepassRow() {
  wipe(title);
  wipe(username);
  wipe(password);
  wipe(url);
  wipe(notes);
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

}  // namespace quillock
