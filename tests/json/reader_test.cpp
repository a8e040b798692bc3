/*
 * Checks the JSON parser and the pull reader by comparing their results as strings: parse() output
 * goes through to_compact, and each error is printed with its line and column. The first tests fix
 * which texts parse and how numbers, escapes and duplicate keys come out, then the depth limit.
 * The rest drive a hand-written typed reader, read_item, that calls begin_object, next_member, the
 * typed reads and finish in that order. Lines count from 1, and the column is the number of bytes
 * read on the current line, so a newline resets it to 0.
 */
#include "core/json/reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.h"

namespace quillock::json {
namespace {

using namespace std::string_literals;

// "ok: <compact form>" or "error: <description at place>".
std::string outcome(std::string_view text, std::size_t max_depth = kDefaultMaxDepth) {
  // max_depth is passed through so the depth tests can lower the limit; the result carries either
  // the value or the error.
  auto value = parse(text, max_depth);
  if (!value) return "error: " + value.error().to_string();
  return "ok: " + to_compact(*value);
}

// Each row pairs an input with its compact rendering, so formatting is checked too. Whitespace
// around tokens disappears. -0 becomes the unsigned 0 while -0.0 stays a float. Integers one past
// the u64 maximum or below the i64 minimum become doubles. A tiny exponent like 1e-400 rounds to
// 0.0 instead of failing. A repeated key keeps only its last value, and j prints ahead of k.
TEST(ParseTest, AcceptsStrictJson) {
  static const struct {
    std::string text;
    std::string compact;
  } cases[] = {
      {" \t\r\n{ \"a\" : [ 1 , 2 ] } \n\t\r ", R"({"a":[1,2]})"},
      {"null", "null"},
      {"[true,false]", "[true,false]"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\u4E2D\ud83d\ude00")", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
      {R"("a\u0000b")", R"("a\u0000b")"},
      {"\"\xC3\xA9\xE2\x80\xA8\xF4\x8F\xBF\xBF\x7F\"", "\"\xC3\xA9\xE2\x80\xA8\xF4\x8F\xBF\xBF\x7F\""},
      {"0", "0"},
      {"-0", "0"},
      {"-0.0", "-0.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"123456789012345678901234567890", "1.2345678901234568e29"},
      {"1e308", "1e308"},
      {"-1.7976931348623157e308", "-1.7976931348623157e308"},
      {"1e-400", "0.0"},
      {"5.0", "5.0"},
      {"1E+2", "100.0"},
      {"2.5e-3", "0.0025"},
      {R"({"k":1,"k":[2],"j":null,"k":"last"})", R"({"j":null,"k":"last"})"},
  };
  // Streaming the input makes the failing row visible in the test log.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), "ok: " + c.compact) << c.text;
}

TEST(ParseTest, RefusesWithPlace) {
  static const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {" \n\n ", "EOF while parsing a value at line 3 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"{}\0"s, "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"[1]\n]", "trailing characters at line 2 column 1"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\0\""s, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 2"},          // overlong NUL
      {"\"\xE0\x80\xAF\"", "invalid unicode code point at line 1 column 2"},      // overlong '/'
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},      // UTF-8 surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},  // above U+10FFFF
      {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xE4\xB8\"", "invalid unicode code point at line 1 column 2"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\n")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\udc00\ud800")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"abc\\", "EOF while parsing a string at line 1 column 5"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1e999999999999999999999]", "number out of range at line 1 column 24"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,", "EOF while parsing a list at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"{'a':1}", "key must be a string at line 1 column 2"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"[1]/*c*/", "trailing characters at line 1 column 4"},
      {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), "error: " + c.error) << c.text;
}

// Non-negative integers are unsigned and negative ones signed. Anything with a fraction or an
// exponent is a float even when its value is whole, as 5e0 shows, while -0 stays unsigned.
TEST(ParseTest, NumbersKeepTheKindTheyWereWrittenAs) {
  static const struct {
    const char* text;
    Kind kind;
  } cases[] = {
      {"5", Kind::kUInt},
      {"18446744073709551615", Kind::kUInt},
      {"18446744073709551616", Kind::kFloat},
      {"-1", Kind::kInt},
      {"-9223372036854775808", Kind::kInt},
      {"-9223372036854775809", Kind::kFloat},
      {"-0", Kind::kUInt},
      {"5.0", Kind::kFloat},
      {"5e0", Kind::kFloat},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->kind(), c.kind) << c.text;
  }
  // 9223372036854775808 is one above the i64 maximum, so it fits only because non-negative
  // integers are held as unsigned.
  EXPECT_EQ(parse("9223372036854775808")->as_uint(), 9223372036854775808ULL);
  EXPECT_EQ(parse("-9223372036854775808")->as_int(), INT64_MIN);
  EXPECT_EQ(parse("0.1")->as_float(), 0.1);
}

// `levels` arrays, or objects, nested inside one another.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }
// Wraps levels-1 copies of {"k": around an innermost {}, so 3 levels give {"k":{"k":{}}}. Each
// wrapper adds five bytes, which the column in the depth test relies on.
std::string nested_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 1; i < levels; ++i) text += R"({"k":)";
  return text + "{}" + std::string(levels - 1, '}');
}

// Under the default limit 127 levels pass and the 128th opening bracket is refused where it
// stands. That is column 128 for arrays, and column 636 for objects, because 127 five-byte
// wrappers come first. With max_depth 1 only the outermost level is allowed, so the inner bracket
// of [[1]] fails at column 2.
TEST(ParseTest, DepthLimitCountsTheOutermostLevel) {
  EXPECT_EQ(outcome(nested_arrays(127)).substr(0, 4), "ok: ");
  EXPECT_EQ(outcome(nested_arrays(128)), "error: recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(outcome(nested_objects(127)).substr(0, 4), "ok: ");
  EXPECT_EQ(outcome(nested_objects(128)), "error: recursion limit exceeded at line 1 column 636");
  // Closing a level gives it back: siblings do not add up.
  std::string siblings = "[";
  // Three hundred siblings, each reaching depth 127 inside the outer array, all pass. Depth is the
  // current nesting, not a running total.
  for (int i = 0; i < 300; ++i) siblings += nested_arrays(126) + ",";
  siblings.back() = ']';
  EXPECT_EQ(outcome(siblings).substr(0, 4), "ok: ");
  EXPECT_EQ(outcome("[[1]]", 1), "error: recursion limit exceeded at line 1 column 2");
  EXPECT_EQ(outcome("[[1]]", 2), "ok: [[1]]");
}

// A million unclosed brackets fail at the same column as 128 levels. A million braces fail sooner,
// at the second brace, because an object member must start with a string key.
TEST(ParseTest, DeepInputIsRefusedNotOverflowingTheStack) {
  EXPECT_EQ(outcome(std::string(1'000'000, '[')), "error: recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(outcome(std::string(1'000'000, '{')), "error: key must be a string at line 1 column 2");
}

// A typed reader of {"name": string, "count": i64, "tags": [string]} over
// the pull reader, in the way the file readers are written.
struct Item {
  std::string name;
  std::int64_t count = 0;
  std::vector<std::string> tags;
};

// Only name is required and checked for repeats. A repeated count overwrites and a repeated tags
// appends, since nothing tracks them. Every branch consumes the member's value, using skip_value
// for unknown keys, before next_member is called again.
Expected<Item> read_item(std::string_view text) {
  Reader reader(text);
  Item item;
  bool has_name = false;
  // The text given to begin_object is what a non-object reports as expected, as in the [1] case
  // below.
  if (auto r = reader.begin_object("struct Item"); !r) return std::unexpected(r.error());
  std::string key;
  for (;;) {
    // next_member yields an error, false at the closing brace, or true with the member's key
    // stored in key.
    auto more = reader.next_member(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (key == "name") {
      // The error is placed where the reader stands, after the repeated key's colon: column 19 in
      // the test below.
      if (has_name) return std::unexpected(reader.error(duplicate_field("name")));
      has_name = true;
      if (auto r = reader.read_string(item.name); !r) return std::unexpected(r.error());
    } else if (key == "count") {
      auto count = reader.read_i64();
      if (!count) return std::unexpected(count.error());
      item.count = *count;
    } else if (key == "tags") {
      if (auto r = reader.begin_array(); !r) return std::unexpected(r.error());
      for (;;) {
        auto next = reader.next_element();
        if (!next) return std::unexpected(next.error());
        if (!*next) break;
        // emplace_back adds an empty string, which read_string then fills in place.
        if (auto r = reader.read_string(item.tags.emplace_back()); !r) return std::unexpected(r.error());
      }
    } else if (auto r = reader.skip_value(); !r) {
      return std::unexpected(r.error());
    }
  }
  // Checked after the loop, so the error lands after the closing brace: column 11 for {"count":1}.
  if (!has_name) return std::unexpected(reader.error(missing_field("name")));
  // finish refuses anything but whitespace after the object.
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  return item;
}

// Unknown members of every shape are skipped between the known ones, including deep mixes of
// arrays and objects.
TEST(PullReaderTest, ReadsMembersAndSkipsUnknownOnes) {
  auto item = read_item(
      R"({"x":{},"y":[],"name":"n","z":{"a":[{},[[]],{"b":"\u00e9"}]},"count":-3,"tags":["a",""],"w":[]})");
  ASSERT_TRUE(item) << item.error().to_string();
  EXPECT_EQ(item->name, "n");
  EXPECT_EQ(item->count, -3);
  EXPECT_EQ(item->tags, (std::vector<std::string>{"a", ""}));
}

// Scalar type errors land after the value, for example column 12 after null. Arrays and objects
// are reported at their opening bracket, column 9. An integer past the i64 maximum is an invalid
// value. One past the u64 maximum is already a float, so it becomes an invalid type.
TEST(PullReaderTest, TypedErrorsArePlacedAfterTheValueOrAtTheBracket) {
  static const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"count":1})", "missing field `name` at line 1 column 11"},
      {"{\"count\":1\n}", "missing field `name` at line 2 column 1"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 19"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":true})", "invalid type: boolean `true`, expected a string at line 1 column 12"},
      {R"({"name":[1,2]})", "invalid type: sequence, expected a string at line 1 column 9"},
      {R"({"name":{"a":1}})", "invalid type: map, expected a string at line 1 column 9"},
      {R"({"name":"a","count":1.0})", "invalid type: floating point `1.0`, expected i64 at line 1 column 23"},
      {R"({"name":"a","count":1e3})",
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 23"},
      {R"({"name":"a","count":"7"})", "invalid type: string \"7\", expected i64 at line 1 column 23"},
      {R"({"name":"a","count":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
      {R"({"name":"a","count":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 40"},
      {R"({"name":"a","tags":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 22"},
      {R"({"name":"a","tags":[1]})", "invalid type: integer `1`, expected a string at line 1 column 21"},
      {R"({"name":"a","zz":[1,}]})", "expected value at line 1 column 21"},
      {R"({"name":"a","count":1e400})", "number out of range at line 1 column 25"},
      {R"({"name":tx})", "expected ident at line 1 column 10"},
      {"[1]", "invalid type: sequence, expected struct Item at line 1 column 1"},
      {R"({"name":"a"} 1)", "trailing characters at line 1 column 14"},
  };
  for (const auto& c : cases) {
    auto item = read_item(c.text);
    ASSERT_FALSE(item) << c.text;
    EXPECT_EQ(item.error().to_string(), c.error) << c.text;
  }
}

// Each element is entered with next_element before it is read. read_optional_string turns null
// into nullopt, replacing the old text. The name passed to read_u64 replaces u64 in the error
// message.
TEST(PullReaderTest, ReadsScalarsOfEachKind) {
  Reader reader(R"([18446744073709551615, -9223372036854775808, null, "s", false, -1, 2])");
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(*reader.read_u64(), UINT64_MAX);
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(*reader.read_i64(), INT64_MIN);
  ASSERT_TRUE(*reader.next_element());
  std::optional<std::string> text = "old";
  ASSERT_TRUE(reader.read_optional_string(text));
  EXPECT_EQ(text, std::nullopt);
  ASSERT_TRUE(*reader.next_element());
  ASSERT_TRUE(reader.read_optional_string(text));
  EXPECT_EQ(text, "s");
  ASSERT_TRUE(*reader.next_element());
  // peek reports the coming token without consuming it, so read_bool still sees false.
  EXPECT_EQ(*reader.peek(), Reader::Token::kBool);
  EXPECT_EQ(*reader.read_bool(), false);
  ASSERT_TRUE(*reader.next_element());
  auto negative = reader.read_u64("usize");
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().to_string(), "invalid value: integer `-1`, expected usize at line 1 column 65");
}

// read_value builds a whole Value from the current member, folding the repeated x to its last
// value. The walk then carries on from the next member.
TEST(PullReaderTest, ReadValueInsideAPullWalk) {
  Reader reader(R"({"a":{"x":[1,{"y":null}],"x":2},"b":3})");
  ASSERT_TRUE(reader.begin_object());
  std::string key;
  ASSERT_TRUE(*reader.next_member(key));
  auto value = reader.read_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(to_compact(*value), R"({"x":2})");
  ASSERT_TRUE(*reader.next_member(key));
  EXPECT_EQ(key, "b");
  EXPECT_EQ(*reader.read_u64(), 3u);
  EXPECT_FALSE(*reader.next_member(key));
  EXPECT_TRUE(reader.finish());
}

}  // namespace
}  // namespace quillock::json
