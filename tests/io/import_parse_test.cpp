/*
 * Tests the two import parsers apart from the vault. parse_bitwarden_json takes an object form and
 * a positional array form, where null stands for absent text and left-out members take defaults.
 * Its refusals are checked by their exact error text, which ends with the line and column where
 * parsing stopped. KeepassCsvReader hands out one row at a time, always as five fields. The tests
 * cover header detection, quoting, doubled quotes, line breaks inside quotes, CR LF line ends,
 * short lines and extra fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/bitwarden_json.h"
#include "core/io/keepass_csv.h"

namespace quillock {
namespace {

// Turning both outcomes into one string lets a single table hold accepted and refused inputs.
std::string parse_error(std::string_view content) {
  auto doc = parse_bitwarden_json(content);
  return doc ? "accepted" : doc.error().to_string();
}

TEST(BitwardenJson, AcceptedForms) {
  // Surrounding whitespace, including a trailing CR LF, is accepted, and a missing items member
  // gives no items.
  auto doc = parse_bitwarden_json(" {\"encrypted\":false}\r\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().to_string();
  EXPECT_TRUE(doc->items.empty());

  // Exports leave out `encrypted` or write null for empty texts.
  doc = parse_bitwarden_json(
      R"({"folders":null,"items":[{"name":"a","username":null,"password":null,"notes":null,"folderId":null,)"
      R"("login":{"username":null,"password":null,"totp":null,"uris":[{"uri":null,"match":null}]}},)"
      R"({"name":"b","login":null}]})");
  ASSERT_TRUE(doc.has_value()) << doc.error().to_string();
  EXPECT_FALSE(doc->encrypted);
  ASSERT_EQ(2u, doc->items.size());
  ASSERT_TRUE(doc->items[0].login.has_value());
  // Inside login and its uris, null becomes an absent value rather than an error.
  EXPECT_EQ(std::nullopt, doc->items[0].login->password);
  ASSERT_EQ(1u, doc->items[0].login->uris.size());
  EXPECT_EQ(std::nullopt, doc->items[0].login->uris[0].uri);
  // A null login is read as no login at all.
  EXPECT_FALSE(doc->items[1].login.has_value());

  // Array forms with trailing defaulted members left out.
  doc = parse_bitwarden_json(R"([true,[["only a name"]]])");
  ASSERT_TRUE(doc.has_value()) << doc.error().to_string();
  EXPECT_FALSE(doc->encrypted);  // only the object form's member counts
  ASSERT_EQ(1u, doc->items.size());
  EXPECT_EQ("only a name", doc->items[0].name);
  EXPECT_EQ("", doc->items[0].username);
  EXPECT_EQ("", doc->items[0].password);
  EXPECT_EQ("", doc->items[0].notes);
  EXPECT_TRUE(doc->items[0].folders.empty());

  // Members may come in any order; unknown ones such as an item's id, or a folder's integer id,
  // are ignored. Folders may be objects or one-element arrays.
  doc = parse_bitwarden_json(
      R"({"items":[{"id":"x","folders":[{"name":"甲","id":1},["乙"]],"notes":"n","name":"t",)"
      R"("password":"p","username":"u","login":{"uris":[]}}],"encrypted":true,"folders":[]})");
  ASSERT_TRUE(doc.has_value()) << doc.error().to_string();
  ASSERT_EQ(1u, doc->items.size());
  const BitwardenItem& item = doc->items[0];
  EXPECT_EQ("t", item.name);
  EXPECT_EQ("u", item.username);
  EXPECT_EQ("p", item.password);
  EXPECT_EQ("n", item.notes);
  ASSERT_EQ(2u, item.folders.size());
  EXPECT_EQ("甲", item.folders[0].name);
  EXPECT_EQ("乙", item.folders[1].name);
}

// Errors give a 1-based line and the column where reading stopped; for empty input that column is
// 0. Null is refused where a boolean, sequence or required string is expected, even though login
// fields accept it. Duplicate members are refused rather than letting one win. An item array
// longer than five is refused, so login cannot be given positionally. Anything after the document
// is refused.
TEST(BitwardenJson, Refusals) {
  const struct {
    const char* name;
    const char* content;
    const char* error;
  } cases[] = {
      {"not json", "encrypted", "expected value at line 1 column 1"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"encrypted null", R"({"encrypted":null})",
       "invalid type: null, expected a boolean at line 1 column 17"},
      {"items null", R"({"encrypted":false,"items":null})",
       "invalid type: null, expected a sequence at line 1 column 31"},
      {"name null", R"({"items":[{"name":null}]})",
       "invalid type: null, expected a string at line 1 column 22"},
      {"login of wrong kind", R"({"items":[{"name":"a","login":"x"}]})",
       "invalid type: string \"x\", expected struct BitwardenLogin at line 1 column 33"},
      {"uris of wrong kind", R"({"items":[{"name":"a","login":{"uris":{}}}]})",
       "invalid type: map, expected a sequence at line 1 column 39"},
      {"totp of wrong kind", R"({"items":[{"name":"a","login":{"totp":1}}]})",
       "invalid type: integer `1`, expected a string at line 1 column 39"},
      {"folderId of wrong kind", R"({"items":[{"name":"a","folderId":1}]})",
       "invalid type: integer `1`, expected a string at line 1 column 34"},
      {"top-level folders of wrong kind", R"({"folders":[{"id":"f","name":3}]})",
       "invalid type: integer `3`, expected a string at line 1 column 30"},
      {"login only by name", R"([false,[["a","u","p","n",[],{}]]])",
       "invalid length 6, expected fewer elements in array at line 1 column 31"},
      {"item name missing", R"({"encrypted":false,"items":[{"username":"u"}]})",
       "missing field `name` at line 1 column 44"},
      {"folder name missing", R"({"encrypted":false,"items":[{"name":"a","folders":[{}]}]})",
       "missing field `name` at line 1 column 53"},
      {"duplicate member", R"({"encrypted":false,"encrypted":true})",
       "duplicate field `encrypted` at line 1 column 31"},
      {"duplicate item member", R"({"encrypted":false,"items":[{"name":"a","name":"b"}]})",
       "duplicate field `name` at line 1 column 47"},
      {"item of wrong kind", R"({"encrypted":false,"items":["a"]})",
       "invalid type: string \"a\", expected struct BitwardenItem at line 1 column 31"},
      {"document of wrong kind", "5",
       "invalid type: integer `5`, expected struct BitwardenExport at line 1 column 1"},
      {"empty export array", "[]",
       "invalid length 0, expected struct BitwardenExport with 2 elements at line 1 column 2"},
      {"long export array", "[true,[],1]",
       "invalid length 3, expected fewer elements in array at line 1 column 11"},
      {"empty item array", "[true,[[]]]",
       "invalid length 0, expected struct BitwardenItem with 5 elements at line 1 column 9"},
      {"empty folder array", R"([true,[["a","","","",[[]]]]])",
       "invalid length 0, expected struct BitwardenFolder with 1 element at line 1 column 24"},
      {"trailing characters", R"({"encrypted":true} x)", "trailing characters at line 1 column 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, parse_error(c.content)) << c.name;
}

using Rows = std::vector<std::vector<std::string>>;

// The same row object is reused for every call, so the empty fields expected for short lines show
// that next resets every field. Reading stops when next returns false.
Rows read_rows(std::string_view content) {
  KeepassCsvReader reader(content);
  KeepassRow row;
  Rows rows;
  while (reader.next(row)) rows.push_back({row.title, row.username, row.password, row.url, row.notes});
  return rows;
}

// A line needs at least two commas to become a row, and fields past the fifth are dropped. A first
// line counts as a header only when it has three or more fields naming known columns; a single
// quoted "Title" among unknown names is data. A Group-led line is skipped. Quotes in the middle of
// a field are removed, and "" inside quotes is one quote. Only LF, or CR LF, ends a line outside
// quotes; a lone CR stays in the field, and inside quotes CR LF stays as well.
TEST(KeepassCsv, Lines) {
  const struct {
    const char* name;
    std::string content;
    Rows rows;
  } cases[] = {
      {"empty content", "", {}},
      {"header skipped", "Title,UserName,Password,URL,Notes\nt,u,p,w,n\n", {{"t", "u", "p", "w", "n"}}},
      {"group header skipped", "Group,a,b\n", {}},
      {"quoted header", "\"Title\",UserName,Password,URL,Notes\nt,u,p\n", {{"t", "u", "p", "", ""}}},
      {"quoted field of one known name kept", "\"Title\",a,b\n", {{"Title", "a", "b", "", ""}}},
      {"short lines never header", "Title\nTitl,a,b", {{"Titl", "a", "b", "", ""}}},
      {"two commas", "t,u,p\n", {{"t", "u", "p", "", ""}}},
      {"one comma or none skipped", "t,u\nt\n\n", {}},
      {"only two commas", ",,", {{"", "", "", "", ""}}},
      {"four fields", "t,u,p,w", {{"t", "u", "p", "w", ""}}},
      {"extra fields dropped", "t,u,p,w,n,x,y", {{"t", "u", "p", "w", "n"}}},
      {"quoted comma kept", "\"a,b\",u,p", {{"a,b", "u", "p", "", ""}}},
      {"quotes dropped mid-field", "a\"b\"c,u,p", {{"abc", "u", "p", "", ""}}},
      {"doubled quote is one quote", "\"say \"\"hi\"\"\",u,\"\"\"\"", {{"say \"hi\"", "u", "\"", "", ""}}},
      {"line feed inside quotes",
       "t,u,p,w,\"one\ntwo\"\nt2,u2,p2\n",
       {{"t", "u", "p", "w", "one\ntwo"}, {"t2", "u2", "p2", "", ""}}},
      {"crlf inside quotes kept", "t,u,p,w,\"one\r\ntwo\"\r\n", {{"t", "u", "p", "w", "one\r\ntwo"}}},
      {"crlf line ends", "a,b,c\r\nd,e,f\r\n", {{"a", "b", "c", "", ""}, {"d", "e", "f", "", ""}}},
      {"lone cr kept", "a\r,b,c\rd\n", {{"a\r", "b", "c\rd", "", ""}}},
      {"chinese text", "标题,用户,密码,网址,备注", {{"标题", "用户", "密码", "网址", "备注"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rows, read_rows(c.content)) << c.name;
}

}  // namespace
}  // namespace quillock
