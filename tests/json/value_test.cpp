/*
 * Checks how values are described inside error messages, how find looks up object members, and how
 * the error templates and the line and column place are worded.
 */
#include "core/json/value.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/error.h"
#include "core/json/reader.h"

namespace quillock::json {
namespace {

using namespace std::string_literals;

TEST(DescribeTest, NamesEachKindOfValue) {
  static const struct {
    Value value;
    std::string description;
  } cases[] = {
      {Value(), "null"},
      {Value(true), "boolean `true`"},
      {Value(false), "boolean `false`"},
      {Value(std::uint64_t{5}), "integer `5`"},
      {Value(std::int64_t{-1}), "integer `-1`"},
      {Value(std::uint64_t{18446744073709551615u}), "integer `18446744073709551615`"},
      {Value(1.5), "floating point `1.5`"},
      {Value(20.0), "floating point `20.0`"},
      {Value(1e20), "floating point `1e20`"},
      {Value("abc"), "string \"abc\""},
      {Value(""), "string \"\""},
      {Value("a\"b\\c\nd\te\rf\x01g\x7fh\0i\xC3\xA9"s), R"(string "a\"b\\c\nd\te\rf\u{1}g\u{7f}h\0ié")"},
      {Value(Array{}), "sequence"},
      {Value(Object{}), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.description);
}

TEST(ValueTest, FindLooksUpMembersOfObjectsOnly) {
  // The repeated key keeps its last value and lookups are case-sensitive, so Type does not answer
  // for type. find on a non-object returns null.
  auto value = parse(R"({"type":"search","type":"ping","Type":1})");
  ASSERT_TRUE(value);
  ASSERT_NE(value->find("type"), nullptr);
  EXPECT_EQ(value->find("type")->as_string(), "ping");
  EXPECT_EQ(value->find("typ"), nullptr);
  EXPECT_EQ(Value("type").find("type"), nullptr);
}

TEST(ErrorTest, TemplatesAndPlace) {
  EXPECT_EQ(missing_field("title"), "missing field `title`");
  EXPECT_EQ(duplicate_field("title"), "duplicate field `title`");
  EXPECT_EQ(invalid_type("integer `5`", "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_value("integer `-1`", kU64Name), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(invalid_length(10, "struct Record with 11 elements"),
            "invalid length 10, expected struct Record with 11 elements");
  EXPECT_EQ((Error{"trailing characters", 1, 57}).to_string(), "trailing characters at line 1 column 57");
  EXPECT_EQ((Error{"invalid length 2, expected u64", 0, 0}).to_string(), "invalid length 2, expected u64");
}

}  // namespace
}  // namespace quillock::json
