/*
 * Tests the JSON writer: write_string's escaping, format_double's number text, the streaming
 * Writer in compact and pretty layout, whole-Value output through to_compact and to_pretty, and
 * append_ascii_only. Most cases also feed the output back through parse from the reader, so what
 * is written must read back to the same value. The Writer test shows the call order the streaming
 * interface expects: key before each member's value, and begin and end calls nested as the text
 * is.
 */
#include "core/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/reader.h"

namespace quillock::json {
namespace {

using namespace std::string_literals;

// Hands write_string an empty buffer, so the result is exactly the quoted text it produces, quotes
// included.
std::string as_json_string(std::string_view s) {
  std::string out;
  write_string(out, s);
  return out;
}

TEST(WriteStringTest, EscapesExactlyQuoteBackslashAndControlBytes) {
  // The s suffix on the NUL case builds a std::string of full length; a plain literal would stop
  // at the first zero byte.
  static const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"", R"("")"},
      {"plain text longer than eight bytes", R"("plain text longer than eight bytes")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x00\x01\x1b\x1f"s, R"("\u0000\u0001\u001b\u001f")"},
      {"/ \x7f", "\"/ \x7f\""},
      {"\xC3\xA9\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80\""},
      // Escapes found in the middle and at the end of eight-byte blocks.
      {"abcdefg\"hijklmnop\n", R"("abcdefg\"hijklmnop\n")"},
      {"abcdefgh\x01", R"("abcdefgh\u0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(as_json_string(c.text), c.written) << c.written;
  // Every byte below 0x20 is escaped; nothing written holds a raw one.
  std::string all;
  // All 256 byte values in order, starting with 0x00, so the prefix checked below is predictable.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string written = as_json_string(all);
  // Reading as unsigned char keeps bytes 0x80 and above from comparing as negative, so only a raw
  // control byte can fail.
  for (unsigned char c : written) EXPECT_GE(c, 0x20);
  EXPECT_EQ(written.substr(0, 51), R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b)");
}

// The cases pin several rules. Output uses the shortest digits that still read back to the same
// value. Integral values keep a trailing .0, and negative zero keeps its sign. Plain decimal form
// is used from 1e-4 up to just below 1e16: 0.0001 and 9999999999999998.0 stay plain, while
// 9.999e-5 and 1e16 switch. The exponent form has no plus sign and no leading zeros.
TEST(FormatDoubleTest, ShortestFormWithItsOwnExponentRules) {
  static const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},
      {20.0, "20.0"},
      {-20.0, "-20.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1e20, "1e20"},
      {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00009999, "9.999e-5"},
      {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {-2.5e-5, "-2.5e-5"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_double(c.value), c.text);
    // What is written reads back to the same double.
    auto back = parse(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back->as_float(), c.value) << c.text;
  }
}

TEST(WriterTest, CompactAndPrettyForms) {
  auto write = [](bool pretty) {
    std::string out;
    // The Writer writes into out as calls arrive; the flag chooses between the compact and pretty
    // layouts.
    Writer w(out, pretty);
    w.begin_object();
    w.key("z");
    w.begin_array();
    w.i64(-1);
    // 2^64 - 1 is written in full, a value no signed 64-bit call could take.
    w.u64(18446744073709551615u);
    w.f64(2.0);
    w.boolean(true);
    w.null();
    // Empty containers stay [] and {} in the pretty form too, with no line break inside them.
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("a");
    w.begin_object();
    // Keys are escaped like string values, so the newline comes out as \n.
    w.key("b\n");
    w.string("c");
    w.end_object();
    w.end_object();
    return out;
  };
  EXPECT_EQ(write(false), R"({"z":[-1,18446744073709551615,2.0,true,null,[],{}],"a":{"b\n":"c"}})");
  // Pretty layout: two spaces of indent per depth, ": " after a key, each element on its own line,
  // and no final newline.
  EXPECT_EQ(write(true),
            "{\n"
            "  \"z\": [\n"
            "    -1,\n"
            "    18446744073709551615,\n"
            "    2.0,\n"
            "    true,\n"
            "    null,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"a\": {\n"
            "    \"b\\n\": \"c\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(to_pretty(Value(Array{})), "[]");
  EXPECT_EQ(to_pretty(Value(Object{})), "{}");
  EXPECT_EQ(to_pretty(Value("x")), R"("x")");
}

// Keys are written in unsigned byte order. 'B' (0x42) sorts before 'a' (0x61), a prefix such as
// "a" sorts before "ab", and the two-byte é (0xC3 0xA9) comes last. Comparing signed chars would
// have put é first.
TEST(WriterTest, ValueObjectsInUnsignedByteOrderOfKeys) {
  Object object;
  object["\xC3\xA9"] = Value(true);
  object["z"] = Value(nullptr);
  object["ab"] = Value(std::int64_t{-5});
  object["a"] = Value(std::uint64_t{5});
  object["B"] = Value(1.5);
  EXPECT_EQ(to_compact(Value(object)), "{\"B\":1.5,\"a\":5,\"ab\":-5,\"z\":null,\"\xC3\xA9\":true}");
  // Input already in key order comes back unchanged; in the next case "message" moves ahead of
  // "type".
  EXPECT_EQ(to_compact(*parse(R"({"type":"pong","version":"1.0.0"})")),
            R"({"type":"pong","version":"1.0.0"})");
  EXPECT_EQ(to_compact(*parse(R"({"type":"error","message":"x"})")), R"({"message":"x","type":"error"})");
}

TEST(WriterTest, NonFiniteNumbersBecomeNull) {
  Array values{Value(std::numeric_limits<double>::quiet_NaN()),
               Value(std::numeric_limits<double>::infinity())};
  EXPECT_EQ(to_compact(Value(values)), "[null,null]");
}

TEST(WriterTest, RoundTripsThroughTheReader) {
  const std::string text =
      R"({"a":[1,-2,3.25,1e-7,"\u0000\u001f\"\\",[],{}],"b":{"c":null,"d":[true,false]},"é":"ü"})";
  auto value = parse(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(to_compact(*value), text);
  auto again = parse(to_pretty(*value));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *value);
}

TEST(AsciiOnlyTest, EscapesEveryNonAsciiCharacterAndReadsBackTheSame) {
  static const struct {
    std::string json;
    std::string ascii;
  } cases[] = {
      {R"({"a":"plain, \"quoted\" \u0001"})", R"({"a":"plain, \"quoted\" \u0001"})"},
      // Two, three and four bytes; the last a surrogate pair.
      {"[\"\xC3\xA9\",\"\xE5\xAF\x86\xE7\xA0\x81\",\"\xF0\x9F\x98\x80\"]",
       R"(["\u00e9","\u5bc6\u7801","\ud83d\ude00"])"},
      // Runs of ASCII longer than eight bytes around a character outside it.
      {"[\"abcdefghij\xE2\x80\xA8klmnopqrstu\"]", R"(["abcdefghij\u2028klmnopqrstu"])"},
      // An ill-formed byte and a cut-off sequence at the end.
      {"\"a\xFF" "b\xE5\xAF\"", R"("a\ufffdb\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string out = "o";
    append_ascii_only(out, c.json);
    EXPECT_EQ(out, "o" + c.ascii) << c.ascii;
    // Only when the raw text parses must the escaped form parse to an equal value. If the reader
    // refuses the ill-formed case, only the rewritten text is checked.
    auto original = parse(c.json);
    auto escaped = parse(c.ascii);
    if (original) {
      ASSERT_TRUE(escaped) << c.ascii;
      EXPECT_EQ(*escaped, *original) << c.ascii;
    }
  }
}

}  // namespace
}  // namespace quillock::json
