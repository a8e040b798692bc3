#include "core/io/bitwarden_json.h"

#include <utility>

#include "core/base/secret.h"
#include "core/json/reader.h"
#include "core/json/struct_reader.h"

namespace quillock {
namespace {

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

}  // namespace

BitwardenItem::~BitwardenItem() {
  wipe(name);
  wipe(username);
  wipe(password);
  wipe(notes);
}

json::Expected<BitwardenExport> parse_bitwarden_json(std::string_view content) {
  json::Reader reader(content);
  BitwardenExport doc;
  if (auto s = json::read_struct(reader, kExportSpec, doc); !s) return std::unexpected(s.error());
  if (auto s = reader.finish(); !s) return std::unexpected(s.error());
  return doc;
}

}  // namespace quillock
