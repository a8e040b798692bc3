#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillock::shell {

// One file of the front end as the executable stores it: the path under
// which the page asks for it ("/index.html"), the Content-Type it is served
// with, its size once decompressed, and one brotli stream of its bytes.
struct StoredAsset {
  std::string_view path;
  std::string_view content_type;
  std::size_t served_size;
  std::span<const unsigned char> brotli;
};

// The served bytes of `asset`, or nullopt when the stream does not decode to
// exactly served_size bytes (a table that does not match its own sizes).
std::optional<std::string> decompress(const StoredAsset& asset);

}  // namespace quillock::shell
