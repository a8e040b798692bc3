#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/json/value.h"
#include "shell/updater/installer.h"

namespace quillock::shell::updater {

#ifndef QUILLOCK_UPDATE_MAX_PACKAGE_MIB
#define QUILLOCK_UPDATE_MAX_PACKAGE_MIB 512
#endif

// How much and how long the updater takes from a server. The defaults are
// the program's; tests shorten them.
struct UpdaterLimits {
  std::uint64_t max_answer_bytes = std::uint64_t{1} << 20;  // the release manifest
  std::uint64_t max_package_bytes = std::uint64_t{QUILLOCK_UPDATE_MAX_PACKAGE_MIB} << 20;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds idle_timeout{30'000};  // nothing received for this long
  // Progress events are merged so that the page gets at most one per interval.
  std::chrono::milliseconds progress_interval{50};
};

// What the updater needs to know; app/ fills it from the build's identity.
struct UpdaterConfig {
  // The update endpoint. "{{current_version}}", "{{target}}", "{{arch}}"
  // and "{{bundle_type}}" (also percent-encoded) are replaced before use.
  std::string endpoint;
  std::string pubkey;           // base64 of the minisign public key file
  std::string current_version;  // the running version, a semantic version
  std::string target = "linux";
  std::string arch;                     // as the packages name it: "x86_64"
  std::string bundle_type = "unknown";  // the kind of package this build is
  std::string user_agent;               // sent with every request
  std::filesystem::path cache_dir;      // where the package is downloaded to
  UpdaterLimits limits;
  // Where the updater's warnings go (the program's log); none when empty.
  // Called on the thread that runs the check.
  std::function<void(std::string_view)> warn;
};

// This build's architecture as the packages name it ("x86_64", "aarch64"...).
std::string_view build_arch();

// A newer release that the endpoint offers for this platform.
struct Update {
  std::string current_version;
  std::string version;  // the offered version, without leading "v"
  std::optional<std::string> date;
  std::optional<std::string> body;
  json::Value raw_json;  // the endpoint's whole answer
  std::string download_url;
  std::string signature;

  // {"currentVersion", "version", "date", "body", "rawJson"} for the page.
  std::string to_json() const;
};

// What a check or a download failed on, for callers that act on it.
enum class UpdateErrorKind : std::uint8_t {
  kNetwork,    // the connection, the server's status, an answer too large or cut short
  kManifest,   // the release answer: not a release, or no package for this platform
  kSignature,  // the key, the signature, or a package the signature does not verify
  kVersion,    // a version that cannot be read, or one that is not newer
  kPackage,    // the package file on this computer (creating, writing, closing)
};

// A failed check or download: its kind and the text the page is shown.
struct UpdateError {
  UpdateErrorKind kind;
  std::string text;
};

template <class T>
using UpdateResult = std::expected<T, UpdateError>;

// Asks the endpoint. nullopt when there is no newer version for us; the
// texts of the update protocol on every failure.
UpdateResult<std::optional<Update>> check(const UpdaterConfig& config);

struct DownloadEvent {
  enum class Kind { kStarted, kProgress, kFinished };
  Kind kind;
  std::optional<std::uint64_t> content_length;  // kStarted
  std::size_t chunk_length = 0;                 // kProgress

  // {"event":"Started","data":{"contentLength":N|null}},
  // {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}
  std::string to_json() const;
};

// A downloaded package whose signature and signed version were checked,
// executable in its private file. Only download() makes one, so nothing
// else can reach start_installer. The file goes with the object.
class VerifiedPackage {
 public:
  const std::string& path() const { return file_.path(); }

 private:
  friend UpdateResult<VerifiedPackage> download(const UpdaterConfig&, const Update&,
                                                const std::function<void(const DownloadEvent&)>&);
  friend Result<pid_t> install(VerifiedPackage package);
  explicit VerifiedPackage(PackageFile file) : file_(std::move(file)) {}
  PackageFile file_;
};

// Refuses an update that is not newer than the running version, and a
// signature that does not name the announced version, before anything is
// fetched. Then streams the package into a private file in the cache folder
// (the limits' cap and the announced Content-Length enforced), reporting
// Started, Progress (pieces merged to at most one event per interval; their
// chunkLengths add up to the bytes received) and Finished to `on_event` in
// order; verifies the file against the configured key and makes it
// executable. A failure removes the file.
UpdateResult<VerifiedPackage> download(const UpdaterConfig& config, const Update& update,
                                       const std::function<void(const DownloadEvent&)>& on_event);

// Starts the verified installer (installer.h). On success the caller ends
// the program with code 0; a failure removes the file.
Result<pid_t> install(VerifiedPackage package);

// The trusted comment must carry a "version:" field equal to the announced
// version (leading "v"s ignored on both sides): a signature without one
// could be replayed under any version.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced);

}  // namespace quillock::shell::updater
