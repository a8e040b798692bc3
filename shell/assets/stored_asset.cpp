#include "shell/assets/stored_asset.h"

#include <brotli/decode.h>

#include <cstdint>

namespace quillock::shell {

std::optional<std::string> decompress(const StoredAsset& asset) {
  std::string out(asset.served_size, '\0');
  // One more byte than expected, so that a stream longer than served_size
  // shows as such instead of being cut to fit.
  out.push_back('\0');
  std::size_t decoded = out.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.brotli.size(), asset.brotli.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.served_size) {
    return std::nullopt;
  }
  out.resize(decoded);
  return out;
}

}  // namespace quillock::shell
