#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/json/value.h"

namespace quillock::shell::updater {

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
  std::filesystem::path cache_dir;      // where a verified installer is written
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

// Asks the endpoint. nullopt when there is no newer version for us; Other
// with the texts of the update protocol on every failure.
Result<std::optional<Update>> check(const UpdaterConfig& config);

struct DownloadEvent {
  enum class Kind { kStarted, kProgress, kFinished };
  Kind kind;
  std::optional<std::uint64_t> content_length;  // kStarted
  std::size_t chunk_length = 0;                 // kProgress

  // {"event":"Started","data":{"contentLength":N|null}},
  // {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}
  std::string to_json() const;
};

// A package whose signature and signed version were checked. Only
// download() makes one, so nothing else can reach start_installer.
class VerifiedPackage {
 public:
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  friend Result<VerifiedPackage> download(const UpdaterConfig&, const Update&,
                                          const std::function<void(const DownloadEvent&)>&);
  explicit VerifiedPackage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

// Downloads the update's package, reporting Started, one Progress per piece
// and Finished to `on_event` in order, then verifies it against the
// configured key and checks the version it was signed for. Nothing is
// written anywhere; a failure drops the bytes.
Result<VerifiedPackage> download(const UpdaterConfig& config, const Update& update,
                                 const std::function<void(const DownloadEvent&)>& on_event);

// Starts the verified installer (installer.h). On success the caller ends
// the program with code 0.
Result<pid_t> install(const UpdaterConfig& config, const VerifiedPackage& package);

// Checks the trusted comment's "version:" field, when there is one, against
// the announced version (leading "v"s ignored on both sides).
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced);

}  // namespace quillock::shell::updater
