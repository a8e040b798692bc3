/*
 * Parses the updater's JSON release manifest into a ReleaseManifest, keeping the parsed tree in
 * raw. The version may come from "version" or "name" but not both, with leading "v" letters
 * removed before parse_version. notes and pub_date are optional strings, and pub_date must pass
 * rfc3339_error, a fixed-position check of an RFC 3339 timestamp. A non-null "platforms" map gives
 * one PackageSource per key and ends parsing; otherwise top-level "url" and "signature" are both
 * required.
 */
#include "shell/updater/release_manifest.h"

#include <fmt/core.h>

#include "core/json/error.h"
#include "core/json/reader.h"

namespace quillock::shell::updater {
namespace {

std::unexpected<AppError> error(std::string text) { return fail(AppError::other(std::move(text))); }

// Builds the JSON library's type-mismatch text from the value's description and the expected kind.
std::string wrong_type(const json::Value& v, std::string_view expected) {
  return json::invalid_type(json::describe(v), expected);
}

// An optional string member: absent and null give nullopt.
Result<std::optional<std::string>> optional_string(const json::Value& object, std::string_view name) {
  // Absent and null are treated alike, so a manifest may write null for any optional string.
  const json::Value* v = object.find(name);
  if (v == nullptr || v->is_null()) {
    return std::optional<std::string>();
  }
  if (!v->is_string()) {
    return error(wrong_type(*v, "a string"));
  }
  return std::optional<std::string>(v->as_string());
}

Result<PackageSource> package_source(const json::Value& v) {
  if (!v.is_object()) {
    return error(wrong_type(v, "a map"));
  }
  PackageSource source;
  // Both members are required; a missing or null one gives a missing-field error naming it, and a
  // non-string one a type error.
  for (const auto& [name, out] : {std::pair{"url", &source.url}, std::pair{"signature", &source.signature}}) {
    auto text = optional_string(v, name);
    if (!text) {
      return fail(text.error());
    }
    if (!*text) {
      return error(json::missing_field(name));
    }
    *out = std::move(**text);
  }
  return source;
}

// Reads exactly n decimal digits starting at at; "07" gives 7, and a short string or any non-digit
// gives false.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
  if (at + n > s.size()) {
    return false;
  }
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      return false;
    }
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: a year divisible by 100 is a leap year only when also divisible by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Expects month 1 to 12; rfc3339_error checks the month before calling, so month 2 of a leap
  // year gives 29.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::string> rfc3339_error(std::string_view s) {
  // The date and time sit at fixed positions 0 to 18; the first problem found is returned as text
  // and nullopt means valid.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, 0, 4, year) || s.size() < 5 || s[4] != '-' || !digits(s, 5, 2, month) || s.size() < 8 ||
      s[7] != '-' || !digits(s, 8, 2, day)) {
    return "expected a date written YYYY-MM-DD";
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return "the date does not exist";
  }
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't')) {
    return "expected 'T' between the date and the time";
  }
  if (!digits(s, 11, 2, hour) || s.size() < 14 || s[13] != ':' || !digits(s, 14, 2, minute) ||
      s.size() < 17 || s[16] != ':' || !digits(s, 17, 2, second)) {
    return "expected a time written HH:MM:SS";
  }
  // 60 is a leap second.
  if (hour > 23 || minute > 59 || second > 60) {
    return "the time does not exist";
  }
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    // Any number of fraction digits is accepted, but at least one.
    const std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) {
      return "expected digits after the decimal point";
    }
  }
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int off_hour = 0, off_minute = 0;
    // The offset is six characters, sign, two digits, colon and two digits, so at moves by 6 past
    // it.
    if (!digits(s, at + 1, 2, off_hour) || at + 3 >= s.size() || s[at + 3] != ':' ||
        !digits(s, at + 4, 2, off_minute)) {
      return "expected an offset written +HH:MM or -HH:MM";
    }
    if (off_hour > 23 || off_minute > 59) {
      return "the offset does not exist";
    }
    at += 6;
  } else {
    return "expected an offset: Z, +HH:MM or -HH:MM";
  }
  // Nothing may follow the offset, so a trailing space or second timestamp is rejected.
  if (at != s.size()) {
    return "unexpected characters after the offset";
  }
  return std::nullopt;
}

Result<ReleaseManifest> parse_release_manifest(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) {
    return error(parsed.error().to_string());
  }
  ReleaseManifest m;
  // The tree is kept in the result and root refers into it, so the checks below read the stored
  // copy.
  m.raw = std::move(*parsed);
  const json::Value& root = m.raw;
  if (!root.is_object()) {
    return error(wrong_type(root, "a release manifest object"));
  }

  const json::Value* version = root.find("version");
  const json::Value* name = root.find("name");
  // "name" is an alternative spelling of "version"; having both is treated as a duplicate field.
  if (version != nullptr && name != nullptr) {
    return error(json::duplicate_field("version"));
  }
  if (version == nullptr) {
    version = name;
  }
  if (version == nullptr) {
    return error(json::missing_field("version"));
  }
  if (!version->is_string()) {
    return error(wrong_type(*version, "a version string"));
  }
  const std::string& version_text = version->as_string();
  // Leading "v" letters are skipped: "v1.2.3" and "vv1.2.3" both give "1.2.3"; a string made only
  // of "v" letters leaves an empty text.
  auto parsed_version =
      parse_version(std::string_view(version_text)
                        .substr(std::min(version_text.find_first_not_of('v'), version_text.size())));
  if (!parsed_version) {
    return error(fmt::format("invalid value for `version`: {}", parsed_version.error().payload()));
  }
  m.version = std::move(*parsed_version);

  auto notes = optional_string(root, "notes");
  if (!notes) {
    return fail(notes.error());
  }
  m.notes = std::move(*notes);

  auto pub_date = optional_string(root, "pub_date");
  if (!pub_date) {
    return fail(pub_date.error());
  }
  // pub_date is checked only when present; its text is kept unchanged once it passes.
  if (*pub_date) {
    if (auto why = rfc3339_error(**pub_date)) {
      return error(fmt::format("invalid value for `pub_date`: {}", *why));
    }
  }
  m.pub_date = std::move(*pub_date);

  if (const json::Value* platforms = root.find("platforms"); platforms != nullptr && !platforms->is_null()) {
    if (!platforms->is_object()) {
      return error(wrong_type(*platforms, "a map"));
    }
    m.platforms.emplace();
    for (const auto& [key, value] : platforms->as_object()) {
      auto source = package_source(value);
      if (!source) {
        return fail(source.error());
      }
      m.platforms->emplace(key, std::move(*source));
    }
    // With a platforms map the top-level url and signature are not read at all.
    return m;
  }

  auto url = optional_string(root, "url");
  if (!url) {
    return fail(url.error());
  }
  if (!*url) {
    return error("the `url` field was not set on the updater response");
  }
  auto signature = optional_string(root, "signature");
  if (!signature) {
    return fail(signature.error());
  }
  if (!*signature) {
    return error("the `signature` field was not set on the updater response");
  }
  // Without platforms the manifest describes a single package from its top-level url and
  // signature.
  m.package = PackageSource{std::move(**url), std::move(**signature)};
  return m;
}

}  // namespace quillock::shell::updater
