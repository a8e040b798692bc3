/*
 * Tests version parsing and ordering with exact error texts, plus the RFC 3339 date-time check.
 * v() parses a version and fails the current test on error. It then returns a default Version so
 * the comparison still runs and every bad row gets reported. The ordering test lists rows in
 * ascending order. Versions within a row must tie, and each must be strictly below every version
 * in the next row, checked with both < and >.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/updater/release_manifest.h"
#include "shell/updater/version.h"

namespace quillock::shell::updater {
namespace {

Version v(std::string_view text) {
  auto parsed = parse_version(text);
  // payload() is the bare error text, which the malformed-version test compares verbatim.
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().payload();
  return parsed ? *parsed : Version{};
}

TEST(VersionTest, SortsInReleaseOrder) {
  // Each row strictly before the next; the versions of one row tie, since
  // build metadata has no say in the order.
  const std::vector<std::vector<std::string_view>> ordered = {
      {"0.9.99"},
      {"1.0.0-0"},
      {"1.0.0-2"},
      {"1.0.0-10"},
      {"1.0.0-18446744073709551614"},
      {"1.0.0-18446744073709551615"},
      // Alphanumeric identifiers after numeric ones, in ASCII order.
      {"1.0.0--"},
      {"1.0.0-1a"},
      {"1.0.0-Beta"},
      {"1.0.0-alpha", "1.0.0-alpha+001"},
      {"1.0.0-alpha.1"},
      {"1.0.0-alpha.beta"},
      {"1.0.0-beta"},
      {"1.0.0-beta.2"},
      {"1.0.0-beta.11"},
      {"1.0.0-rc.1"},
      {"1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+10", "1.0.0+a", "1.0.0+0001.exp", "1.0.0+18446744073709551616"},
      {"1.0.2", "1.0.2+build1", "1.0.2+build.7"},
      {"1.0.3-rc.1", "1.0.3-rc.1+b5"},
      {"1.0.3"},
      {"1.0.10"},
      {"1.2.0"},
      {"10.0.0"},
      {"18446744073709551614.18446744073709551615.18446744073709551615"},
      {"18446744073709551615.0.0"},
  };
  // Comparing every row with its neighbour chains the whole order, while every pair inside a row
  // must compare equal.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (const std::string_view a : ordered[i]) {
      for (const std::string_view b : ordered[i]) {
        EXPECT_EQ(v(a), v(b)) << a << " ties " << b;
      }
      if (i + 1 == ordered.size()) continue;
      for (const std::string_view b : ordered[i + 1]) {
        EXPECT_LT(v(a), v(b)) << a << " < " << b;
        EXPECT_GT(v(b), v(a)) << b << " > " << a;
      }
    }
  }
  // Build metadata has no say in ordering, yet to_string reproduces it unchanged.
  EXPECT_EQ(v("1.0.3-beta.2+exp.sha.5114f85").to_string(), "1.0.3-beta.2+exp.sha.5114f85");
}

TEST(VersionTest, RefusesMalformedVersions) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "empty string, expected a semver version"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"1.0", "unexpected end of input while parsing patch version number"},
      {"1.0.0.0", "unexpected character '.' after patch version number"},
      {"01.0.0", "invalid leading zero in major version number"},
      {"1.x.0", "unexpected character 'x' in minor version"},
      {"1.0.", "empty patch version number"},
      {"1.0.0-", "empty identifier segment in pre-release version"},
      {"1.0.0-01", "invalid leading zero in pre-release version identifier"},
      {"1.0.0-a..b", "empty identifier segment in pre-release version"},
      {"1.0.0+a_b", "unexpected character '_' in build metadata"},
      {" 1.0.0", "unexpected character ' ' in major version"},
      // Whole characters, never one byte of one: the text must stay UTF-8.
      {"\uFF11.0.3", "unexpected character '\uFF11' (U+FF11) in major version"},
      {"1.0.3\u00E9", "unexpected character '\u00E9' (U+00E9) in patch version"},
      {"1.0.3-\U0001F600", "unexpected character '\U0001F600' (U+1F600) in pre-release version"},
      {"1.0.3+a\tb", "unexpected character U+0009 in build metadata"},
      {"1.0.3\xE9", "unexpected byte 0xE9 in patch version"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
      {"1.99999999999999999999.0", "value of minor version number exceeds u64::MAX"},
      {"1.0.18446744073709551616", "value of patch version number exceeds u64::MAX"},
      {"1.0.0-rc.18446744073709551616", "value of pre-release version identifier exceeds u64::MAX"},
  };
  for (const Case& c : cases) {
    const auto r = parse_version(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().payload(), c.error) << c.text;
  }
}

TEST(Rfc3339Test, AcceptsOnlyRfc3339DateTimes) {
  // These are accepted: lowercase "t" and "z", a leap second of 60, a leap day in a leap year,
  // fractional seconds, and numeric offsets.
  for (const char* good : {"2026-05-01T10:00:00Z", "2024-02-29t23:59:60z", "2026-05-01T10:00:00.123456+08:00",
                           "2026-12-31T00:00:00-23:59"}) {
    EXPECT_EQ(rfc3339_error(good), std::nullopt) << good;
  }
  // Each of these is refused: a missing time or offset, a leap day in a common year, month 13,
  // hour 24, an empty fraction, an offset without its colon, trailing text, and a two-digit year.
  for (const char* bad : {"2026-05-01", "2026-05-01T10:00:00", "2025-02-29T10:00:00Z", "2026-13-01T00:00:00Z",
                          "2026-05-01T24:00:00Z", "2026-05-01T10:00:00.Z", "2026-05-01T10:00:00+0800",
                          "2026-05-01T10:00:00Zx", "26-05-01T10:00:00Z"}) {
    EXPECT_NE(rfc3339_error(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace quillock::shell::updater
