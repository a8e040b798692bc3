/*
 * Tests header_to_json and parse_vault_header. Writing produces one compact JSON object with the
 * members in declaration order and absent emergency members as null. Reading accepts that form, an
 * object with members in any order plus unknown members and surrounding whitespace, or an array of
 * ten values in declaration order. Refusals give the parser's own message with line and column,
 * after the serialization error prefix.
 */
#include "core/vault/vault_header.h"

#include <gtest/gtest.h>

#include "tests/support/vault_builder.h"

namespace quillock {
namespace {

using test_support::message_of;

// The emergency members are left unset, so they are written as null.
VaultHeader sample() {
  VaultHeader h;
  h.magic = "QLDB-V1";
  h.version = 1;
  h.salt = "AAECAwQFBgcICQoLDA0ODw==";
  h.argon2_time = 1;
  h.argon2_memory = 19456;
  h.argon2_parallelism = 1;
  h.created_at = 1700000000;
  h.master_wrapped_key = "d2s=";
  return h;
}

// header_to_json(sample()) gives exactly this 229-character text. Dropping the last brace leaves
// 228 characters, so the EOF error is at column 228; appending 'x' puts the trailing character at
// column 230.
constexpr std::string_view kSampleText =
    R"({"magic":"QLDB-V1","version":1,"salt":"AAECAwQFBgcICQoLDA0ODw==","argon2_time":1,)"
    R"("argon2_memory":19456,"argon2_parallelism":1,"created_at":1700000000,"emergency_salt":null,)"
    R"("emergency_wrapped_key":null,"master_wrapped_key":"d2s="})";

// The edge values are version at the u32 maximum, a negative created_at, and an empty
// emergency_wrapped_key, which is written as "" and not as null; the text must read back to an
// equal header.
TEST(VaultHeaderTest, WritesOneCompactLineInDeclarationOrder) {
  EXPECT_EQ(header_to_json(sample()), kSampleText);
  auto h = sample();
  h.emergency_salt = "ZQ==";
  h.emergency_wrapped_key = "";
  h.created_at = -1;
  h.version = 4294967295u;
  const std::string text = header_to_json(h);
  EXPECT_NE(text.find(R"("version":4294967295,)"), std::string::npos);
  EXPECT_NE(text.find(R"("created_at":-1,"emergency_salt":"ZQ==","emergency_wrapped_key":"",)"),
            std::string::npos);
  EXPECT_EQ(parse_vault_header(text), h);
}

TEST(VaultHeaderTest, ReadsEveryAcceptedForm) {
  const std::pair<const char*, std::string_view> forms[] = {
      {"compact", kSampleText},
      {"members in another order, unknown ones skipped, whitespace around",
       " \r\n\t{ \"master_wrapped_key\" : \"d2s=\", \"extra\": {\"a\":[1,{}]}, \"created_at\": 1700000000,\n"
       "\"argon2_parallelism\":1,\"argon2_memory\":19456,\"argon2_time\":1,\"salt\":"
       "\"AAECAwQFBgcICQoLDA0ODw==\",\"version\":1,\"magic\":\"QLDB-V1\",\"more\":null}\n"},
      {"array of ten", R"(["QLDB-V1",1,"AAECAwQFBgcICQoLDA0ODw==",1,19456,1,1700000000,null,null,"d2s="])"},
  };
  // All three forms must give the same header as sample().
  for (const auto& [name, text] : forms) {
    auto h = parse_vault_header(text);
    ASSERT_TRUE(h) << name << ": " << message_of(h);
    EXPECT_EQ(*h, sample()) << name;
  }
}

TEST(VaultHeaderTest, RefusalsNameThePlace) {
  // Array length is checked both ways (2 and 11 against 10), a duplicate member is refused,
  // 9223372036854775808 is one past the i64 maximum, and 1.0 is refused where a u32 is expected.
  const std::pair<std::string, std::string_view> cases[] = {
      {R"("QLDB-V1")", "invalid type: string \"QLDB-V1\", expected struct VaultHeader at line 1 column 9"},
      {"null", "invalid type: null, expected struct VaultHeader at line 1 column 4"},
      {R"(["QLDB-V1",1])",
       "invalid length 2, expected struct VaultHeader with 10 elements at line 1 column 13"},
      {R"(["QLDB-V1",1,"",1,1,1,1,null,null,"",5])",
       "invalid length 11, expected fewer elements in array at line 1 column 39"},
      {R"({"magic":"QLDB-V1","magic":"QLDB-V1"})", "duplicate field `magic` at line 1 column 27"},
      {R"({"magic":"QLDB-V1"})", "missing field `version` at line 1 column 19"},
      {R"({"magic":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {R"({"created_at":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 33"},
      {R"({"emergency_salt":5})", "invalid type: integer `5`, expected a string at line 1 column 19"},
      {std::string(kSampleText.substr(0, kSampleText.size() - 1)),
       "EOF while parsing an object at line 1 column 228"},
      {std::string(kSampleText) + "x", "trailing characters at line 1 column 230"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(message_of(parse_vault_header(text)), "序列化错误: " + std::string(message)) << text;
  }
}

TEST(VaultHeaderTest, MissingMembersInDeclarationOrder) {
  // Each required member removed in turn is the one reported; the emergency
  // members may be missing.
  const char* required[] = {"magic",       "version",           "salt",
                            "argon2_time", "argon2_memory",     "argon2_parallelism",
                            "created_at",  "master_wrapped_key"};
  for (const char* name : required) {
    std::string text(kSampleText);
    // The code erases "name":value and its comma. For the last member, master_wrapped_key, no
    // comma follows, so the text ends in ",}" and the comma before the brace is removed next.
    const std::string key = std::string("\"") + name + "\":";
    const std::size_t at = text.find(key);
    const std::size_t value_end = text.find_first_of(",}", text.find(':', at));
    text.erase(at, value_end - at + (text[value_end] == ',' ? 1 : 0));
    if (text[text.size() - 2] == ',') text.erase(text.size() - 2, 1);
    auto h = parse_vault_header(text);
    ASSERT_FALSE(h) << name;
    // With one member missing, the report must name it.
    EXPECT_TRUE(error_message(h.error()).starts_with("序列化错误: missing field `" + std::string(name) + "`"))
        << error_message(h.error());
  }
}

}  // namespace
}  // namespace quillock
