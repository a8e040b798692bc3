#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/json/value.h"
#include "shell/updater/version.h"

namespace quillock::shell::updater {

// Where one platform's package is and how it is signed.
struct PackageSource {
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

// The update server's answer:
//   {"version": "v1.0.3", "notes": "...", "pub_date": "2026-01-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "...", "signature": "..."}}}
// "name" may stand for "version" and leading "v"s are ignored; without
// "platforms" the top-level "url" and "signature" are required.
struct ReleaseManifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PackageSource, std::less<>>> platforms;
  std::optional<PackageSource> package;  // only without platforms
  json::Value raw;                       // the whole answer
};

// Other with the JSON reader's text, "missing field `version`", "invalid
// value for `pub_date`: ...", "the `url` field was not set on the updater
// response", and the like.
Result<ReleaseManifest> parse_release_manifest(std::string_view body);

// Empty when `text` is an RFC 3339 date and time ("2026-05-01T10:00:00Z",
// "2026-05-01T10:00:00.5+08:00"), else what is wrong with it.
std::optional<std::string> rfc3339_error(std::string_view text);

}  // namespace quillock::shell::updater
