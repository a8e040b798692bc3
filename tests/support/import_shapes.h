#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quillock::test_support {

// Import files of shapes that a broken or hostile export can have and that
// cost a reader time growing with the square of the file when it redoes
// per-row or per-column work sized by the longest line (wiping, reserving)
// or walks a list for each entry. Shared by the import test and the import
// bench so that both measure the same files.
enum class ImportShape : int {
  // "keepass_csv": a first line of empty columns, then one short row.
  kWideFirstLine,
  // "keepass_csv": one quoted field of half the file, then short rows.
  kLongQuotedField,
  // "bitwarden_json": half the file folders, half items whose folderId
  // names none of them.
  kUnknownFolders,
};

struct ShapedImport {
  std::string_view format;
  std::string content;
  std::size_t records = 0;  // the number of records the content holds
};

inline std::string_view import_shape_name(ImportShape shape) {
  switch (shape) {
    case ImportShape::kWideFirstLine:
      return "wide first line";
    case ImportShape::kLongQuotedField:
      return "long quoted field";
    case ImportShape::kUnknownFolders:
      return "unknown folders";
  }
  return {};
}

// A file of about `bytes` bytes (never more) of `shape`.
inline ShapedImport make_shaped_import(ImportShape shape, std::size_t bytes) {
  ShapedImport out;
  switch (shape) {
    case ImportShape::kWideFirstLine: {
      // The line names no known column, so it is no header but a record
      // with empty fields.
      constexpr std::string_view kRow = "\nt,u,p\n";
      out.format = "keepass_csv";
      out.content.assign(bytes - kRow.size(), ',');
      out.content += kRow;
      out.records = 2;
      break;
    }
    case ImportShape::kLongQuotedField: {
      out.format = "keepass_csv";
      out.content = "long,user,password,https://long.example.com,\"";
      out.content.append(bytes / 2, 'x');
      out.content += "\"\n";
      out.records = 1;
      for (;;) {
        const std::string row =
            fmt::format("title {0},user {0},password {0},https://example.com/{0},note\n", out.records);
        if (out.content.size() + row.size() > bytes) break;
        out.content += row;
        ++out.records;
      }
      break;
    }
    case ImportShape::kUnknownFolders: {
      out.format = "bitwarden_json";
      constexpr std::string_view kEnd = "]}";
      out.content = R"({"encrypted":false,"folders":[)";
      for (std::size_t i = 0; out.content.size() < bytes / 2; ++i) {
        out.content += fmt::format(R"({}{{"id":"folder-{}","name":"Folder {}"}})", i == 0 ? "" : ",", i, i);
      }
      out.content += R"(],"items":[)";
      for (;;) {
        const std::string item = fmt::format(R"({}{{"name":"item {}","password":"pw","folderId":"none"}})",
                                             out.records == 0 ? "" : ",", out.records);
        if (out.content.size() + item.size() + kEnd.size() > bytes) break;
        out.content += item;
        ++out.records;
      }
      out.content += kEnd;
      break;
    }
  }
  return out;
}

}  // namespace quillock::test_support
