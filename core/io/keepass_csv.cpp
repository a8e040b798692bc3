#include "core/io/keepass_csv.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/base/secret.h"
#include "core/text/unicode.h"

namespace quillock {
namespace {

using Column = KeepassCsvReader::Column;

constexpr std::size_t kColumnCount = static_cast<std::size_t>(Column::kDropped);

// The layout of files without a header.
constexpr std::array<Column, 5> kPositional = {Column::kTitle, Column::kUsername, Column::kPassword,
                                               Column::kUrl, Column::kNotes};

struct ColumnName {
  std::string_view name;
  Column column;
};

// The header names of the usual desktop exports, and of our own export.
constexpr ColumnName kColumnNames[] = {
    {"title", Column::kTitle},       {"user name", Column::kUsername},
    {"username", Column::kUsername}, {"password", Column::kPassword},
    {"url", Column::kUrl},           {"notes", Column::kNotes},
    {"group", Column::kGroup},       {"totp", Column::kTotp},
};

std::string* row_field(KeepassRow& row, Column column) {
  switch (column) {
    case Column::kTitle:
      return &row.title;
    case Column::kUsername:
      return &row.username;
    case Column::kPassword:
      return &row.password;
    case Column::kUrl:
      return &row.url;
    case Column::kNotes:
      return &row.notes;
    case Column::kGroup:
      return &row.folder;
    case Column::kTotp:
      return &row.totp;
    case Column::kDropped:
      break;
  }
  return nullptr;
}

// Splits `line` into fields, handing each kept character to `put(index,
// c)` with the index of its field. Gives the number of fields: one more
// than the commas outside quotes.
template <class Put>
std::size_t split_fields(std::string_view line, const Put& put) {
  std::size_t index = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      // Inside quotes a doubled quote is one literal quote; any other
      // quote opens or closes a quoted part and is not kept.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        put(index, '"');
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    if (c == ',' && !quoted) {
      ++index;
      continue;
    }
    // Line breaks inside quotes land here and stay in the field.
    put(index, c);
  }
  return index + 1;
}

Column column_named(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (const ColumnName& known : kColumnNames) {
    if (text::equals_ignoring_ascii_case(name, known.name)) return known.column;
  }
  return Column::kDropped;
}

// The columns that a header line names, or empty when the line names fewer
// than two known columns (it is then a record, or a line of a file without
// a header). A column named twice counts at its first place only.
std::vector<Column> header_columns(std::string_view line) {
  std::vector<Column> columns;
  std::array<bool, kColumnCount> named{};
  std::size_t known = 0;
  // One field at a time in one buffer that never moves: the line may be a
  // record, its password included. Each field wipes what it used, so the
  // line costs its length, whatever its number of columns.
  std::string field;
  field.reserve(line.size());
  auto take_field = [&] {
    Column column = column_named(field);
    if (column != Column::kDropped) {
      bool& seen = named[static_cast<std::size_t>(column)];
      if (seen) {
        column = Column::kDropped;
      } else {
        seen = true;
        ++known;
      }
    }
    columns.push_back(column);
    wipe_used(field);
  };
  const std::size_t count = split_fields(line, [&](std::size_t index, char c) {
    while (columns.size() < index) take_field();
    field += c;
  });
  while (columns.size() < count) take_field();
  wipe(field);
  if (known < 2) columns.clear();
  return columns;
}

}  // namespace

KeepassRow::~KeepassRow() {
  wipe(title);
  wipe(username);
  wipe(password);
  wipe(url);
  wipe(notes);
  wipe(folder);
  wipe(totp);
}

KeepassCsvReader::KeepassCsvReader(std::string_view content) : in_(content) {
  std::string_view first;
  if (next_line(first)) columns_ = header_columns(first);
  if (columns_.empty()) {
    pos_ = 0;  // the first line is read again, as a record
    columns_.assign(kPositional.begin(), kPositional.end());
  } else {
    min_fields_ = std::min(min_fields_, columns_.size());
  }
}

bool KeepassCsvReader::next_line(std::string_view& line) {
  if (pos_ >= in_.size()) return false;
  // The line ends at the first line feed outside quotes. A doubled quote
  // flips the flag twice, so it never ends a quoted part here.
  std::size_t end = pos_;
  for (bool quoted = false; end < in_.size(); ++end) {
    if (in_[end] == '"') quoted = !quoted;
    if (in_[end] == '\n' && !quoted) break;
  }
  line = in_.substr(pos_, end - pos_);
  pos_ = end + 1;
  if (end < in_.size() && line.ends_with('\r')) line.remove_suffix(1);
  return true;
}

bool KeepassCsvReader::next(KeepassRow& row) {
  std::string_view line;
  while (next_line(line)) {
    if (line.starts_with("Title,") || line.starts_with("Group,")) continue;

    // The fields of the previous line were only appended to: wiping what
    // they hold wipes all they were given.
    for (std::size_t c = 0; c < kColumnCount; ++c) wipe_used(*row_field(row, static_cast<Column>(c)));
    // Each field is measured first and reserved for: no reallocation while
    // it is filled leaves a copy of a password behind.
    std::array<std::size_t, kColumnCount> sizes{};
    const auto kept = [&](std::size_t index) {
      return index < columns_.size() && columns_[index] != Column::kDropped;
    };
    const std::size_t fields = split_fields(line, [&](std::size_t index, char) {
      if (kept(index)) ++sizes[static_cast<std::size_t>(columns_[index])];
    });
    if (fields < min_fields_) continue;
    for (std::size_t c = 0; c < kColumnCount; ++c) row_field(row, static_cast<Column>(c))->reserve(sizes[c]);
    split_fields(line, [&](std::size_t index, char c) {
      if (kept(index)) *row_field(row, columns_[index]) += c;
    });
    // Groups are written as paths from the database's root group. The
    // piece is moved to the front in place and the rest wiped, so that the
    // field holds nothing past its end.
    std::string& folder = row.folder;
    if (const std::size_t slash = folder.rfind('/'); slash != std::string::npos) {
      const std::size_t piece = folder.size() - (slash + 1);
      std::memmove(folder.data(), folder.data() + slash + 1, piece);
      wipe(folder.data() + piece, folder.size() - piece);
      folder.resize(piece);
    }
    return true;
  }
  return false;
}

}  // namespace quillock
