#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quillock::shell::updater {

// A semantic version (semver.org 2.0.0): MAJOR.MINOR.PATCH, an optional
// pre-release after "-" and optional build metadata after "+".
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers, empty for a release
  std::string build;  // dot-separated identifiers, empty when absent

  // The canonical text, e.g. "1.0.3-beta.2+exp.sha.5114f85".
  std::string to_string() const;
};

// Parses `text` strictly: no leading zeros in numbers, no empty identifier,
// only [0-9A-Za-z-] in identifiers, nothing around it, and numbers (major,
// minor, patch and numeric pre-release identifiers) within 64 bits. Other: a
// text naming what is wrong, e.g. "unexpected character 'x' in patch
// version".
Result<Version> parse_version(std::string_view text);

// Precedence: major, minor and patch as numbers; a pre-release before its
// release; pre-release identifiers one by one, numerically when both are
// numeric, numeric before alphanumeric, ASCII order otherwise, a longer
// list after its prefix. Build metadata has no say: "1.0.2+build1" is
// neither newer nor older than "1.0.2", and == means the same precedence.
std::weak_ordering operator<=>(const Version& a, const Version& b);
bool operator==(const Version& a, const Version& b);

}  // namespace quillock::shell::updater
