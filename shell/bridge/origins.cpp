#include "shell/bridge/origins.h"

namespace quillock::shell {

bool is_asset_uri(std::string_view uri) {
  // The origin must be followed by the path; "quillock://localhost.evil/"
  // or "quillock://localhost:1/" is another origin.
  return uri.starts_with(kAssetOrigin) && uri.size() > kAssetOrigin.size() && uri[kAssetOrigin.size()] == '/';
}

}  // namespace quillock::shell
