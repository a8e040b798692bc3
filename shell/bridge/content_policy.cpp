/*
 * Builds the page's content security policy string, and the script-src hash source for one script.
 * Callers pass script_hash_source() of each initialisation script into content_security_policy().
 */
#include "shell/bridge/content_policy.h"

#include <openssl/sha.h>

#include <array>

#include <fmt/format.h>

#include "core/text/base64.h"
#include "shell/bridge/origins.h"

namespace quillock::shell {

std::string content_security_policy(std::string_view update_origin,
                                    std::span<const std::string> script_hashes) {
  std::string policy = fmt::format(
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: {}; "
      "connect-src 'self' ipc: {} {}",
      kAssetOrigin, kCommandOrigin, update_origin);
  // With no hashes, no script-src directive is written, and scripts then fall under default-src
  // 'self'.
  if (!script_hashes.empty()) {
    policy += "; script-src 'self'";
    for (const std::string& hash : script_hashes) {
      policy += ' ';
      policy += hash;
    }
  }
  return policy;
}

std::string script_hash_source(std::string_view script) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  // The hash covers the exact bytes of the script as given, so the text hashed must be byte for
  // byte the text the page runs.
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest.data());
  return fmt::format("'sha256-{}'", base64_encode(digest));
}

}  // namespace quillock::shell
