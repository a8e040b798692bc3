/*
 * Tests the vault's JSON forms. vault_data_to_json and records_to_json write, vault_data_from_json
 * reads a whole body straight from text, record_from_arg reads one record from a Value already
 * built by json::parse, and new_record_id makes ids. A body is an object or a two-element array of
 * records and folders. A record is an object of named members or an eleven-element array in field
 * order. Written text reads back equal and rewrites byte for byte. Body errors end with a line and
 * column, while argument errors carry none.
 */
#include "core/vault/record_json.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/json/reader.h"

namespace quillock {
namespace {

// Touches every escape kind and both states of the optionals: an empty totp_secret that is
// present, an absent attachment_path, a negative created_at and a millisecond time stamp.
Record sample_record() {
  Record r;
  r.id = "0a1b2c3d-0000-1111-2222-333344445555";
  r.title = "Bank \"Main\"";
  r.username = "alice\\bob";
  r.password = "p,w\n\t\x01\x7f";
  r.url = "https://example.com/a/b";
  r.notes = "第一行\r\n第二行";
  r.totp_secret = "";
  r.folder = "工作";
  r.attachment_path = std::nullopt;
  r.created_at = -1;
  r.updated_at = 1700000000123;
  return r;
}

constexpr std::string_view kSampleJson =
    R"({"id":"0a1b2c3d-0000-1111-2222-333344445555","title":"Bank \"Main\"","username":"alice\\bob",)"
    R"("password":"p,w\n\t\u0001)"
    "\x7f"
    R"(","url":"https://example.com/a/b","notes":"第一行\r\n第二行","totp_secret":"","folder":"工作",)"
    R"("attachment_path":null,"created_at":-1,"updated_at":1700000000123})";

// A body holding one record given as the text of its JSON form.
std::string body_with(std::string_view record) {
  // Wraps one record in a records list next to an empty folders list.
  return std::string(R"({"records":[)") + std::string(record) + R"(],"folders":[]})";
}

// A record object with every required member, `extra` spliced in after id.
std::string record_object(std::string_view extra = "") {
  // totp_secret and attachment_path are left out, so a body built from this can only be accepted
  // if both are optional in the object form. The extra text goes in after id, so a test can add a
  // repeated or unknown member.
  return std::string(R"({"id":"i",)") + std::string(extra) +
         R"("title":"t","username":"u","password":"p","url":"w","notes":"n","folder":"f",)"
         R"("created_at":1,"updated_at":2})";
}

// Returns "accepted" or the full error text, so each refusal is compared as one string.
std::string body_error(std::string_view body) {
  auto data = vault_data_from_json(body);
  if (data) return "accepted";
  return data.error().to_string();
}

// 27 bytes: { 1, "records" 9, : 1, [] 2, comma 1, "folders" 9, : 1, [] 2, } 1.
TEST(RecordWriter, EmptyVaultAndEmptyList) {
  std::string out;
  vault_data_to_json(VaultData{}, out);
  EXPECT_EQ(R"({"records":[],"folders":[]})", out);
  EXPECT_EQ(27u, out.size());

  out = "prefix";
  // records_to_json appends to what the buffer already holds.
  records_to_json({}, out);
  EXPECT_EQ("prefix[]", out);
}

// Folders are written in the given order with the same string escaping.
TEST(RecordWriter, CompactFormWithEscapesAndOptionals) {
  VaultData data;
  data.records.push_back(sample_record());
  data.folders = {"默认", "a\"b"};
  std::string out;
  vault_data_to_json(data, out);
  EXPECT_EQ(std::string(R"({"records":[)") + std::string(kSampleJson) + R"(],"folders":["默认","a\"b"]})",
            out);
}

// The second record covers an empty id, a null totp_secret, an empty attachment_path and both i64
// extremes. After the round trip, null and "" stay distinct, and writing again gives the identical
// text.
TEST(RecordWriter, RoundTripIsByteForByte) {
  VaultData data;
  data.records.push_back(sample_record());
  Record second = sample_record();
  second.id = "";
  second.totp_secret = std::nullopt;
  second.attachment_path = "";
  second.created_at = INT64_MIN;
  second.updated_at = INT64_MAX;
  data.records.push_back(second);
  data.folders = {"默认", "工作", "个人", "财务"};

  std::string first_text;
  vault_data_to_json(data, first_text);
  auto back = vault_data_from_json(first_text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(data, *back);
  EXPECT_EQ(std::nullopt, back->records[1].totp_secret);
  EXPECT_EQ(std::optional<Text>(""), back->records[0].totp_secret);
  std::string second_text;
  vault_data_to_json(*back, second_text);
  EXPECT_EQ(first_text, second_text);
}

TEST(BodyReader, AcceptedForms) {
  // Extra members are skipped, whatever they hold, and gone after a rewrite.
  auto data = vault_data_from_json(
      body_with(record_object(R"("x":{"deep":[1,{"y":null}]},"totp_secret":null,)")) + "\n");
  // An unknown member is skipped whatever it nests, a null totp_secret is accepted, and the
  // trailing newline counts as whitespace.
  ASSERT_TRUE(data.has_value()) << data.error().to_string();
  std::string out;
  records_to_json(data->records, out);
  // The unknown member is gone, and both optionals are written as null whether they were null or
  // absent.
  EXPECT_EQ(
      R"([{"id":"i","title":"t","username":"u","password":"p","url":"w","notes":"n","totp_secret":null,)"
      R"("folder":"f","attachment_path":null,"created_at":1,"updated_at":2}])",
      out);

  // Array forms, nulls in the two optional places, time stamp edges, unknown
  // VaultData members, whitespace between tokens.
  data = vault_data_from_json(
      " [ [ [\"i\",\"\",\"u\",\"p\",\"w\",\"n\",null,\"f\",null,-9223372036854775808,9223372036854775807] ," +
      record_object() + "] , [\"默认\"] ] ");
  ASSERT_TRUE(data.has_value()) << data.error().to_string();
  // The records list mixes an array-form record, holding the i64 extremes and nulls in both
  // optional places, with an object-form record.
  ASSERT_EQ(2u, data->records.size());
  const Record& r = data->records[0];
  EXPECT_EQ("", r.title);
  EXPECT_EQ(std::nullopt, r.totp_secret);
  EXPECT_EQ(std::nullopt, r.attachment_path);
  EXPECT_EQ(INT64_MIN, r.created_at);
  EXPECT_EQ(INT64_MAX, r.updated_at);
  EXPECT_EQ(std::vector<std::string>{"默认"}, data->folders);

  // An unknown top-level member is skipped, and the members may come in any order.
  data = vault_data_from_json(R"({"version":3,"folders":["a"],"records":[]})");
  ASSERT_TRUE(data.has_value()) << data.error().to_string();
  EXPECT_EQ(std::vector<std::string>{"a"}, data->folders);
}

// The columns point into the body text. For "trailing characters", the valid body is 27 bytes, so
// the stray x sits at column 28. For "title twice", {"records":[ is 12 bytes, {"id":"i", 10 and
// "title":"a", 12, which puts the second seven-byte key at 35 to 41 and column 42 on its colon.
// Integral floats such as 1.0 and 1e3 are still refused as i64.
TEST(BodyReader, Refusals) {
  // Left without its closing bracket, so a case can append more elements.
  const std::string eleven = R"(["i","t","u","p","w","n",null,"f",null,1,2)";
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"title twice", body_with(record_object(R"("title":"a",)")),
       "duplicate field `title` at line 1 column 42"},
      {"created_at 1.0", body_with(R"(["i","t","u","p","w","n",null,"f",null,1.0,2])"),
       "invalid type: floating point `1.0`, expected i64 at line 1 column 54"},
      {"created_at 1e3", body_with(R"(["i","t","u","p","w","n",null,"f",null,1e3,2])"),
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 54"},
      {"created_at beyond i64", body_with(R"(["i","t","u","p","w","n",null,"f",null,9223372036854775808,2])"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 70"},
      {"title null", body_with(R"(["i",null,"u","p","w","n",null,"f",null,1,2])"),
       "invalid type: null, expected a string at line 1 column 21"},
      {"ten elements", body_with(R"(["i","t","u","p","w","n",null,"f",null,1])"),
       "invalid length 10, expected struct Record with 11 elements at line 1 column 53"},
      {"more than eleven elements", body_with(eleven + ",3,4]"),
       "invalid length 13, expected fewer elements in array at line 1 column 59"},
      {"id missing",
       body_with(R"({"title":"t","username":"u","password":"p","url":"w","notes":"n",)"
                 R"("folder":"f","created_at":1,"updated_at":2})"),
       "missing field `id` at line 1 column 120"},
      {"record is a number", body_with("5"),
       "invalid type: integer `5`, expected struct Record at line 1 column 13"},
      {"records is an object", R"({"records":{},"folders":[]})",
       "invalid type: map, expected a sequence at line 1 column 12"},
      {"folder not a string", R"({"records":[],"folders":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 26"},
      {"folders missing", R"({"records":[]})", "missing field `folders` at line 1 column 14"},
      {"records twice", R"({"records":[],"records":[],"folders":[]})",
       "duplicate field `records` at line 1 column 24"},
      {"vault data of one element", "[[]]",
       "invalid length 1, expected struct VaultData with 2 elements at line 1 column 4"},
      {"vault data is a string", R"("x")",
       "invalid type: string \"x\", expected struct VaultData at line 1 column 3"},
      {"trailing characters", R"({"records":[],"folders":[]}x)", "trailing characters at line 1 column 28"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error, body_error(c.body)) << c.name;
}

// Argument texts go through the tree parser first, as the command bridge does.
std::string arg_error(std::string_view text) {
  // A tree-parse failure gets the "parse: " prefix, which keeps it apart from record errors, which
  // carry no position.
  auto value = json::parse(text);
  if (!value) return "parse: " + value.error().to_string();
  auto record = record_from_arg(*value);
  if (record) return "accepted";
  return record.error();
}

// Here the id is optional and defaults to empty. A repeated title keeps the last one, unknown
// members are ignored, and an empty attachment_path stays present.
TEST(ArgumentReader, Accepts) {
  // No id: the empty id. A repeated title: the last one.
  auto value = json::parse(
      R"({"title":"first","username":"u","password":"p","url":"w","notes":"n","folder":"f",)"
      R"("created_at":1700000000000,"updated_at":-5,"title":"last","attachment_path":"","extra":[1]})");
  ASSERT_TRUE(value.has_value());
  auto r = record_from_arg(*value);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ("", r->id);
  EXPECT_EQ("last", r->title);
  EXPECT_EQ(std::nullopt, r->totp_secret);
  EXPECT_EQ(std::optional<Text>(""), r->attachment_path);
  EXPECT_EQ(1700000000000, r->created_at);
  EXPECT_EQ(-5, r->updated_at);

  // The array form with a string totp_secret, and the i64 extremes swapped relative to the earlier
  // test.
  value = json::parse(R"(["i","t","u","p","w","n","s","f",null,9223372036854775807,-9223372036854775808])");
  ASSERT_TRUE(value.has_value());
  r = record_from_arg(*value);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(std::optional<Text>("s"), r->totp_secret);
  EXPECT_EQ(INT64_MAX, r->created_at);
  EXPECT_EQ(INT64_MIN, r->updated_at);
}

// The 1e20 error keeps the text 1e20. An integer past u64 reaches record_from_arg as a double, so
// its error names a float.
TEST(ArgumentReader, Refusals) {
  const std::string rest =
      R"("username":"u","password":"p","url":"w","notes":"n","folder":"f","created_at":1,"updated_at":2)";
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"id is a number", R"({"id":5,"title":"t",)" + rest + "}",
       "invalid type: integer `5`, expected a string"},
      {"id is null", R"({"id":null,"title":"t",)" + rest + "}", "invalid type: null, expected a string"},
      {"title and url missing",
       R"({"username":"u","password":"p","notes":"n","folder":"f","created_at":1,"updated_at":2})",
       "missing field `title`"},
      {"updated_at missing",
       R"({"title":"t","username":"u","password":"p","url":"w","notes":"n","folder":"f","created_at":1})",
       "missing field `updated_at`"},
      {"created_at 1.0", R"({"title":"t",)" + rest + R"(,"created_at":1.0})",
       "invalid type: floating point `1.0`, expected i64"},
      {"created_at 1e20", R"({"title":"t",)" + rest + R"(,"created_at":1e20})",
       "invalid type: floating point `1e20`, expected i64"},
      {"created_at as a string", R"({"title":"t",)" + rest + R"(,"created_at":"1"})",
       "invalid type: string \"1\", expected i64"},
      {"created_at beyond i64", R"({"title":"t",)" + rest + R"(,"created_at":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"created_at beyond u64", R"({"title":"t",)" + rest + R"(,"created_at":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected i64"},
      {"totp_secret a boolean", R"({"title":"t",)" + rest + R"(,"totp_secret":true})",
       "invalid type: boolean `true`, expected a string"},
      // Members are judged in name order, whatever the order of the text:
      // "created_at" sorts before "url", and "attachment_path" before both.
      {"first fault by name order", R"({"url":5,"title":"t","created_at":"x","updated_at":2})",
       "invalid type: string \"x\", expected i64"},
      {"fault before a missing member", R"({"url":[],"attachment_path":{}})",
       "invalid type: map, expected a string"},
      {"not a record", "true", "invalid type: boolean `true`, expected struct Record"},
      {"ten elements", R"(["i","t","u","p","w","n",null,"f",null,1])",
       "invalid length 10, expected struct Record with 11 elements"},
      {"twelve elements", R"(["i","t","u","p","w","n",null,"f",null,1,2,3])",
       "invalid length 12, expected fewer elements in array"},
      {"element fault before length", R"(["i",null])", "invalid type: null, expected a string"},
  };
  // Argument errors carry no line or column, unlike the body errors above.
  for (const Case& c : cases) EXPECT_EQ(c.error, arg_error(c.text)) << c.name;
}

// Each of 200 ids must be 36 characters, with dashes at 8, 13, 18 and 23, lowercase hex everywhere
// else, and no repeats.
TEST(RecordId, ShapeAndFreshness) {
  std::set<std::string> seen;
  for (int n = 0; n < 200; ++n) {
    std::string id = new_record_id();
    ASSERT_EQ(36u, id.size()) << id;
    for (std::size_t i = 0; i < id.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        EXPECT_EQ('-', id[i]) << id;
      } else {
        EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
      }
    }
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

// In the UUID layout, indices 14 and 19 hold the version digit and the variant digit. Seeing all
// 16 digits there shows no bits are fixed. The chance that a given digit never appears in 2000
// random ids is (15/16)^2000, about e^-129.
TEST(RecordId, NoFixedBits) {
  // Over many ids every hex digit shows up in the version and variant places.
  std::set<char> version_digits, variant_digits;
  for (int n = 0; n < 2000; ++n) {
    std::string id = new_record_id();
    version_digits.insert(id[14]);
    variant_digits.insert(id[19]);
  }
  EXPECT_EQ(16u, version_digits.size());
  EXPECT_EQ(16u, variant_digits.size());
}

}  // namespace
}  // namespace quillock
