/*
 * Parses the password-manager JSON export into BitwardenExport through StructSpec tables handed to
 * json::read_struct and json::read_sequence. Each table pairs member names with reader lambdas and
 * a required flag, and states how many leading positions the array form must hold. Types with two
 * shapes get a positional spec and a by-name spec, and read_struct_forms picks one by peeking at
 * whether the value is an object. Nulls are handled per member, by skip_null before the real read.
 * The parse succeeds only when the reader finds nothing after the value.
 */
#include "core/io/bitwarden_json.h"

#include <utility>

#include "core/base/secret.h"
#include "core/json/reader.h"
#include "core/json/struct_reader.h"

namespace quillock {
namespace {

using json::Member;
using json::Reader;

// The expected-kind text given in type errors of every string member.
constexpr std::string_view kStringExpected = "a string";

// Consumes a null at the reader: true when there was one.
json::Expected<bool> skip_null(Reader& reader) {
  auto token = reader.peek();
  if (!token) return std::unexpected(std::move(token.error()));
  // Any other token is left unread for the caller's own read.
  if (*token != Reader::Token::kNull) return false;
  if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
  return true;
}

// A text member that exports write as null when it is empty: null leaves
// `out` as it was.
json::Expected<void> read_text_or_null(Reader& reader, std::string& out) {
  auto null = skip_null(reader);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return {};
  return reader.read_string(out, kStringExpected);
}

json::Expected<void> read_optional_text(Reader& reader, std::optional<std::string>& out) {
  return reader.read_optional_string(out, kStringExpected);
}

// Reads an object at the reader by `by_name` and an array (or a value of
// another kind, for its type error) by `by_position`: members added to a
// type leave its array form as it was.
template <class T, std::size_t N, std::size_t M>
json::Expected<void> read_struct_forms(Reader& reader, const json::StructSpec<T, N>& by_position,
                                       const json::StructSpec<T, M>& by_name, T& out) {
  auto token = reader.peek();
  if (!token) return std::unexpected(std::move(token.error()));
  if (*token == Reader::Token::kObject) return json::read_struct(reader, by_name, out);
  return json::read_struct(reader, by_position, out);
}

// The name is required, and the array form must hold at least this one element.
constexpr json::StructSpec<BitwardenFolder, 1> kFolderSpec = {
    "struct BitwardenFolder",
    {{{"name", true, [](Reader& r, BitwardenFolder& f) { return r.read_string(f.name, kStringExpected); }}}},
    1};

// Both members are optional, so an empty array or object gives an entry with no id and an empty
// name.
constexpr json::StructSpec<BitwardenFolderEntry, 2> kFolderEntrySpec = {
    "struct BitwardenFolderEntry",
    {{
        {"id", false, [](Reader& r, BitwardenFolderEntry& f) { return read_optional_text(r, f.id); }},
        {"name", false, [](Reader& r, BitwardenFolderEntry& f) { return read_text_or_null(r, f.name); }},
    }},
    0};

// A uri element with a null or missing uri leaves it absent.
constexpr json::StructSpec<BitwardenUri, 1> kUriSpec = {
    "struct BitwardenUri",
    {{{"uri", false, [](Reader& r, BitwardenUri& u) { return read_optional_text(r, u.uri); }}}},
    0};

// A null list leaves uris empty; otherwise each element is read through kUriSpec.
json::Expected<void> read_uris(Reader& reader, BitwardenLogin& login) {
  auto null = skip_null(reader);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return {};
  return json::read_sequence(reader, login.uris,
                             [](Reader& r, BitwardenUri& u) { return json::read_struct(r, kUriSpec, u); });
}

// All four members are optional; the three texts take null as absent.
constexpr json::StructSpec<BitwardenLogin, 4> kLoginSpec = {
    "struct BitwardenLogin",
    {{
        {"username", false, [](Reader& r, BitwardenLogin& l) { return read_optional_text(r, l.username); }},
        {"password", false, [](Reader& r, BitwardenLogin& l) { return read_optional_text(r, l.password); }},
        {"totp", false, [](Reader& r, BitwardenLogin& l) { return read_optional_text(r, l.totp); }},
        {"uris", false, read_uris},
    }},
    0};

// Unlike uris and login, a null folders list is not skipped here, so it is a type error.
json::Expected<void> read_folders(Reader& reader, BitwardenItem& item) {
  return json::read_sequence(reader, item.folders, [](Reader& r, BitwardenFolder& f) {
    return json::read_struct(r, kFolderSpec, f);
  });
}

json::Expected<void> read_login(Reader& reader, BitwardenItem& item) {
  auto null = skip_null(reader);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return {};
  // The login is created before it is read, so null leaves it unset, while any other value, even
  // an empty object, sets it.
  return json::read_struct(reader, kLoginSpec, item.login.emplace());
}

constexpr Member<BitwardenItem> kItemName = {
    "name", true, [](Reader& r, BitwardenItem& i) { return r.read_string(i.name, kStringExpected); }};
constexpr Member<BitwardenItem> kItemUsername = {
    "username", false, [](Reader& r, BitwardenItem& i) { return read_text_or_null(r, i.username); }};
constexpr Member<BitwardenItem> kItemPassword = {
    "password", false, [](Reader& r, BitwardenItem& i) { return read_text_or_null(r, i.password); }};
constexpr Member<BitwardenItem> kItemNotes = {
    "notes", false, [](Reader& r, BitwardenItem& i) { return read_text_or_null(r, i.notes); }};
constexpr Member<BitwardenItem> kItemFolders = {"folders", false, read_folders};

// Only the name is required; the array form may stop after it.
constexpr json::StructSpec<BitwardenItem, 5> kItemSpec = {
    "struct BitwardenItem", {{kItemName, kItemUsername, kItemPassword, kItemNotes, kItemFolders}}, 1};

// Repeats the five positional members and adds login and folderId, which an array never reaches
// because kItemSpec stops at five.
constexpr json::StructSpec<BitwardenItem, 7> kItemByNameSpec = {
    "struct BitwardenItem",
    {{kItemName,
      kItemUsername,
      kItemPassword,
      kItemNotes,
      kItemFolders,
      {"login", false, read_login},
      {"folderId", false, [](Reader& r, BitwardenItem& i) { return read_optional_text(r, i.folder_id); }}}},
    1};

// Only the by-name spec uses this reader, so only the object form's encrypted reaches
// doc.encrypted.
json::Expected<void> read_encrypted(Reader& reader, BitwardenExport& doc) {
  auto b = reader.read_bool("a boolean");
  if (!b) return std::unexpected(std::move(b.error()));
  doc.encrypted = *b;
  return {};
}

// No program writes the array form; its first element has never had an
// effect, and keeps having none.
json::Expected<void> read_encrypted_by_position(Reader& reader, BitwardenExport&) {
  auto b = reader.read_bool("a boolean");
  if (!b) return std::unexpected(std::move(b.error()));
  return {};
}

// Each item may be an object or an array, whatever form the export itself was written in.
json::Expected<void> read_items(Reader& reader, BitwardenExport& doc) {
  return json::read_sequence(reader, doc.items, [](Reader& r, BitwardenItem& item) {
    return read_struct_forms(r, kItemSpec, kItemByNameSpec, item);
  });
}

// The top-level folders list is read by name only; null leaves it empty.
json::Expected<void> read_export_folders(Reader& reader, BitwardenExport& doc) {
  auto null = skip_null(reader);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return {};
  return json::read_sequence(reader, doc.folders, [](Reader& r, BitwardenFolderEntry& f) {
    return json::read_struct(r, kFolderEntrySpec, f);
  });
}

// The array form holds `encrypted` first, so it must hold that one; the
// object form may leave it out: a document without it is no ciphertext.
constexpr json::StructSpec<BitwardenExport, 2> kExportSpec = {
    "struct BitwardenExport",
    {{{"encrypted", true, read_encrypted_by_position}, {"items", false, read_items}}},
    1};

constexpr json::StructSpec<BitwardenExport, 3> kExportByNameSpec = {
    "struct BitwardenExport",
    {{{"encrypted", false, read_encrypted},
      {"items", false, read_items},
      {"folders", false, read_export_folders}}},
    1};

void wipe_optional(std::optional<std::string>& text) {
  if (text) wipe(*text);
}

}  // namespace

// The uris are left as they are; only the three credential texts are wiped.
BitwardenLogin::~BitwardenLogin() {
  wipe_optional(username);
  wipe_optional(password);
  wipe_optional(totp);
}

// Covers the four plain texts; folders and folder_id are not wiped, and login is wiped by its own
// destructor when the optional releases it.
BitwardenItem::~BitwardenItem() {
  wipe(name);
  wipe(username);
  wipe(password);
  wipe(notes);
}

// Either top-level form is accepted; the first error, from the value or from the trailing check,
// is returned as it is.
json::Expected<BitwardenExport> parse_bitwarden_json(std::string_view content) {
  Reader reader(content);
  BitwardenExport doc;
  if (auto s = read_struct_forms(reader, kExportSpec, kExportByNameSpec, doc); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = reader.finish(); !s) return std::unexpected(s.error());
  return doc;
}

}  // namespace quillock
