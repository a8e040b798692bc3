// Feeds what an update server controls to the updater's readers: with the
// first byte even, the rest is a release manifest; odd, it is a minisign
// signature file, decoded and checked over a fixed package with a fixed key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/updater/minisign.h"
#include "shell/updater/release_manifest.h"
#include "shell/updater/updater.h"

namespace {

// A real key; a fuzzed signature only ever reaches the checks with it.
constexpr std::string_view kKeyFile =
    "untrusted comment: minisign public key B74FAB522C55B981\n"
    "RWSBuVUsUqtPtwy45FGp3x35Eg5Zy1Q+3Xotp3hnK0J4xVNnH2Ia6yDk\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillock::shell::updater;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    (void)parse_release_manifest(text);
    return 0;
  }
  static const PublicKey key = *decode_public_key(kKeyFile);
  if (auto sig = decode_signature(text)) {
    (void)verify(key, *sig, std::span(data, size));
    (void)check_signed_version(sig->trusted_comment, "1.0.3");
  }
  return 0;
}
