/*
 * Reads semantic version strings and orders them. parse_version takes build metadata after the
 * first '+', then a pre-release after the first '-' of what remains, then exactly three
 * dot-separated numbers. Each part is checked for characters, leading zeros and 64-bit range, and
 * any error names the offending character whole. The ordering compares the three numbers, then
 * puts a release above its pre-releases, then compares pre-release identifiers; build metadata
 * never affects order or equality.
 */
#include "shell/updater/version.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/core.h>

#include "core/text/unicode.h"

namespace quillock::shell::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// What starts at byte `at` of `text`, named for a message: a printable ASCII
// character as itself, any other character whole and by its code point
// ("character '１' (U+FF11)"), a control character by its code point only,
// an ill-formed byte by its value. A message that took one byte of a longer
// character would no longer be UTF-8.
std::string describe_character(std::string_view text, std::size_t at) {
  // next_code_point moves `end` past the character, so `bytes` covers all of it.
  std::size_t end = at;
  const char32_t c = text::next_code_point(text, end);
  const std::string_view bytes = text.substr(at, end - at);
  if (c >= 0x20 && c < 0x7f) return fmt::format("character '{}'", bytes);
  if (c < 0x20 || c == 0x7f) return fmt::format("character U+{:04X}", static_cast<std::uint32_t>(c));
  // A U+FFFD that stands for an ill-formed byte is told apart from a real, encoded U+FFFD by its
  // bytes.
  if (c == U'\uFFFD' && bytes != "\xEF\xBF\xBD") {
    return fmt::format("byte 0x{:02X}", static_cast<unsigned char>(text[at]));
  }
  return fmt::format("character '{}' (U+{:04X})", bytes, static_cast<std::uint32_t>(c));
}

// The message for the first character of `text` that `allowed` refuses, if any.
std::optional<std::string> unexpected_character(std::string_view text, bool (*allowed)(char),
                                                std::string_view what) {
  const auto bad = std::ranges::find_if_not(text, allowed);
  if (bad == text.end()) return std::nullopt;
  return fmt::format("unexpected {} in {}", describe_character(text, bad - text.begin()), what);
}

// The checks run in order: empty, non-digit, leading zero, range. "01" fails on the zero, and
// "18446744073709551616" fails on range, the only from_chars failure left once only digits remain.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (text.empty()) {
    return fail(AppError::other(fmt::format("empty {} version number", what)));
  }
  if (auto message = unexpected_character(text, is_digit, fmt::format("{} version", what))) {
    return fail(AppError::other(std::move(*message)));
  }
  if (text.size() > 1 && text[0] == '0') {
    return fail(AppError::other(fmt::format("invalid leading zero in {} version number", what)));
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return fail(AppError::other(fmt::format("value of {} version number exceeds u64::MAX", what)));
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  // Always at least one part: "" gives [""], and "a..b" or a trailing dot gives an empty part that
  // check_identifiers refuses.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) {
      return parts;
    }
    start = dot + 1;
  }
}

// `numeric_is_number`: a numeric identifier is a number (pre-release), held
// to the rules of the version's own numbers: no leading zero, 64 bits.
Result<void> check_identifiers(std::string_view s, std::string_view what, bool numeric_is_number) {
  for (const std::string_view ident : split_dots(s)) {
    if (ident.empty()) {
      return fail(AppError::other(fmt::format("empty identifier segment in {}", what)));
    }
    if (auto message = unexpected_character(ident, is_ident_char, what)) {
      return fail(AppError::other(std::move(*message)));
    }
    if (numeric_is_number && all_digits(ident)) {
      if (ident.size() > 1 && ident[0] == '0') {
        return fail(AppError::other(fmt::format("invalid leading zero in {} identifier", what)));
      }
      std::uint64_t value = 0;
      // The value is discarded; only the range is checked.
      if (std::from_chars(ident.data(), ident.data() + ident.size(), value).ec != std::errc()) {
        return fail(AppError::other(fmt::format("value of {} identifier exceeds u64::MAX", what)));
      }
    }
  }
  return {};
}

// Numeric identifiers by value: parsing refused leading zeros, so a longer
// digit string is the larger number, and digit strings of one length
// compare as numbers do. Exact at any length.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num && a.size() != b.size()) {
    return a.size() <=> b.size();
  }
  if (a_num != b_num) {
    return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const auto pa = split_dots(a);
  const auto pb = split_dots(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    if (const auto c = compare_identifier(pa[i], pb[i]); c != 0) {
      return c;
    }
  }
  // When one list is a prefix of the other, the shorter is smaller: "alpha" is below "alpha.1".
  return pa.size() <=> pb.size();
}

}  // namespace

// Gives "1.2.3-rc.1+b5", with each suffix present only when set.
std::string Version::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) {
    out += "-" + pre;
  }
  if (!build.empty()) {
    out += "+" + build;
  }
  return out;
}

Result<Version> parse_version(std::string_view text) {
  if (text.empty()) {
    return fail(AppError::other("empty string, expected a semver version"));
  }
  Version v;
  std::string_view core = text;
  // '+' is split first so that a '-' in build metadata is not read as a pre-release:
  // "1.0.0+build-5" has no pre-release.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (auto ok = check_identifiers(v.build, "build metadata", false); !ok) {
      return fail(ok.error());
    }
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (auto ok = check_identifiers(v.pre, "pre-release version", true); !ok) {
      return fail(ok.error());
    }
  }
  const auto parts = split_dots(core);
  // "1" reports a missing minor number and "1.2" a missing patch number.
  if (parts.size() < 3) {
    return fail(AppError::other(fmt::format("unexpected end of input while parsing {} version number",
                                            parts.size() == 1 ? "minor" : "patch")));
  }
  if (parts.size() > 3) {
    return fail(AppError::other("unexpected character '.' after patch version number"));
  }
  static constexpr std::string_view kNames[] = {"major", "minor", "patch"};
  std::uint64_t* const fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], kNames[i]);
    if (!n) {
      return fail(n.error());
    }
    *fields[i] = *n;
  }
  return v;
}

std::weak_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) {
    return c;
  }
  if (a.pre.empty() != b.pre.empty()) {
    // A pre-release sorts below its release: "1.0.0-rc.1" is less than "1.0.0".
    return a.pre.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  return compare_identifiers(a.pre, b.pre);
}

// Equal under the ordering, so "1.0.0+a" equals "1.0.0+b".
bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

}  // namespace quillock::shell::updater
