#include "core/text/unicode.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unicode/uloc.h>

namespace quillock::text {
namespace {

struct CaseCase {
  const char* name;
  std::string input;
  std::string lower;
};

TEST(UnicodeTest, ToLowerFollowsRootLocaleFullMapping) {
  const CaseCase cases[] = {
      {"ascii", "Mail.Example.COM/Login?X=1", "mail.example.com/login?x=1"},
      {"empty", "", ""},
      // Final sigma: after a cased letter with none following.
      {"odos", "ΟΔΟΣ", "οδος"},
      {"lone sigma", "Σ", "σ"},
      {"sigma first", "ΣΟΦΙΑ", "σοφια"},
      {"sigma inside", "ΟΣΑ", "οσα"},
      {"sigma then dot", "ΟΣ.", "ος."},
      {"dotted I", "\u0130STANBUL", "i\u0307stanbul"},
      {"capital I stays i", "ISTANBUL", "istanbul"},
      {"sharp s kept", "Straße", "straße"},
      {"full width", "ＡＢＣ", "ａｂｃ"},
      {"cjk unchanged", "密码 Manager", "密码 manager"},
      {"kelvin shrinks", "\u212A", "k"},
      {"a with stroke grows", "\u023A", "\u2C65"},
      {"decomposed kept", "E\u0301", "e\u0301"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.input), c.lower) << c.name;
}

TEST(UnicodeTest, CaseMappingIgnoresDefaultLocale) {
  // A Turkish default locale must not tailor the mapping of I and i.
  UErrorCode status = U_ZERO_ERROR;
  const std::string saved = uloc_getDefault();
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // A fresh thread opens its own case map under that default.
  std::string lower, upper;
  std::thread([&] {
    lower = to_lower("Ia\u0130");
    upper = to_upper("ia\u0131");
  }).join();
  EXPECT_EQ(lower,
            "ia"
            "i\u0307");
  EXPECT_EQ(upper, "IAI");
  uloc_setDefault(saved.c_str(), &status);
}

// The ASCII fast path must agree with ICU, which a non-ASCII tail forces.
TEST(UnicodeTest, AsciiFastPathMatchesIcu) {
  std::string ascii;
  for (int c = 0; c < 128; ++c) ascii += static_cast<char>(c);
  const std::string tail = "\u00C9";
  EXPECT_EQ(to_lower(ascii) + "\u00E9", to_lower(ascii + tail));
  EXPECT_EQ(to_upper(ascii) + "\u00C9", to_upper(ascii + tail));
}

TEST(UnicodeTest, ToUpperUsesFullMapping) {
  EXPECT_EQ(to_upper("jbswy3dp"), "JBSWY3DP");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("\uFB00"), "FF");
  EXPECT_EQ(to_upper("\u0390"), "\u0399\u0308\u0301");  // 2 bytes become 6
  EXPECT_EQ(to_upper("ı"), "I");
}

TEST(UnicodeTest, LongTextsGrowPastFirstBuffer) {
  std::string input, expected;
  for (int i = 0; i < 1000; ++i) {
    input += "\u0390";
    expected += "\u0399\u0308\u0301";
  }
  EXPECT_EQ(to_upper(input), expected);
}

TEST(UnicodeTest, IllFormedBytesPassThrough) {
  const std::string bad =
      "A\xFF"
      "B\xC3";
  EXPECT_EQ(to_lower(bad),
            "a\xFF"
            "b\xC3");
  EXPECT_EQ(to_lower("\xC3\x89\xFF"), "\xC3\xA9\xFF");
}

std::string repeat(std::string_view s, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

TEST(UnicodeTest, LowerContainsMatchesToLowerThenFind) {
  struct {
    std::string text;
    std::string needle;
    bool contained;
  } cases[] = {
      {"", "", true},
      {"anything", "", true},
      {"", "a", false},
      {"Gmail Account", "mail", true},
      {"MAIL", "mail", true},
      {"MAIL", "MAIL", false},  // the needle is already lowered
      {"mai", "mail", false},
      {"abc", "abc", true},
      {"abc ", "abc ", true},
      {"abc", "abc ", false},
      {"ascii only", "é", false},
      {"Café", "café", true},
      {"ΟΔΟΣ", "σ", false},
      {"ΟΔΟΣ", "οδος", true},
      {"\u0130STANBUL", "stanbul", true},
      {"\u0130STANBUL", "i", true},
      {"\u0130STANBUL", "istanbul", false},
      {"\u00E9", "e\u0301", false},
      {"我的密码管理器", "密码", true},
      // Short ASCII texts are searched on the stack, longer ones lowered on
      // the heap: the match at the very end must be found on both sides.
      {std::string(255, 'x') + "Z", "xz", true},
      {std::string(256, 'x') + "Z", "xz", true},
      {std::string(1000, 'x') + "Z", "xz", true},
      {std::string(1000, 'x'), "xz", false},
      // The same for other text, which may grow by half as it is lowered.
      {repeat("\u0130", 127) + "Z", "\u0307z", true},
      {repeat("\u0130", 128) + "Z", "\u0307z", true},
      {repeat("\u0130", 128), "z", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_contains(c.text, c.needle), c.contained) << c.text << " / " << c.needle;
    EXPECT_EQ(to_lower(c.text).find(c.needle) != std::string::npos, c.contained) << c.text;
  }
}

TEST(UnicodeTest, TrimWhiteSpaceRemovesOnlyOuterWhiteSpace) {
  const struct {
    std::string input;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000x\u3000", "x"},
      {" a b ", "a b"},
      {"\u200Bx", "\u200Bx"},  // zero width space is not White_Space
      {"x\xFF ", "x\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.input), c.trimmed) << c.input;
}

TEST(UnicodeTest, NextCodePointDecodesAndReplacesBadBytes) {
  const std::string s = "a\u00E9\u5BC6\U0001F600\xFF";
  std::size_t i = 0;
  EXPECT_EQ(next_code_point(s, i), U'a');
  EXPECT_EQ(next_code_point(s, i), U'\u00E9');
  EXPECT_EQ(next_code_point(s, i), U'\u5BC6');
  EXPECT_EQ(next_code_point(s, i), U'\U0001F600');
  EXPECT_EQ(next_code_point(s, i), U'\uFFFD');
  EXPECT_EQ(i, s.size());
}

TEST(UnicodeTest, ReplaceIllFormedUtf8KeepsWellFormedText) {
  const struct {
    std::string input;
    std::string output;
  } cases[] = {
      {"", ""},
      {"检查失败：1.0.3 \U0001F600 \uFFFD", "检查失败：1.0.3 \U0001F600 \uFFFD"},
      // A lone lead byte, as one byte of a longer character leaves it.
      {"character '\xEF' in major", "character '\uFFFD' in major"},
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      // A truncated sequence is one maximal bad prefix; the next byte stays.
      {"\xE5\xAF"
       "a",
       "\uFFFD"
       "a"},
      // Surrogates and overlong forms are ill-formed in UTF-8.
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"end\xF0\x9F\x98", "end\uFFFD"},
  };
  for (const auto& c : cases) {
    std::string text = c.input;
    replace_ill_formed_utf8(text);
    EXPECT_EQ(text, c.output) << c.input;
  }
}

TEST(UnicodeTest, Properties) {
  EXPECT_TRUE(is_uppercase(U'É'));
  EXPECT_TRUE(is_lowercase(U'é'));
  EXPECT_FALSE(is_uppercase(U'密'));
  EXPECT_TRUE(is_alphabetic(U'密'));
  EXPECT_TRUE(is_number(U'５'));      // Nd, full width
  EXPECT_TRUE(is_number(U'\u2162'));  // Nl, roman numeral three
  EXPECT_TRUE(is_number(U'\u00BD'));  // No, one half
  EXPECT_FALSE(is_number(U'x'));
  EXPECT_FALSE(is_alphabetic(U' '));
}

}  // namespace
}  // namespace quillock::text
