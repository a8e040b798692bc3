#pragma once

#include <string_view>

namespace quillock::shell {

// The shell's two local origins: pseudo-hosts under the reserved name
// localhost on two URI schemes of our own. The page and its stored files
// live under the first; the second stands for the command bridge.
inline constexpr std::string_view kAssetScheme = "quillock";
inline constexpr std::string_view kAssetOrigin = "quillock://localhost";
inline constexpr std::string_view kCommandScheme = "quillock-ipc";
inline constexpr std::string_view kCommandOrigin = "quillock-ipc://localhost";

// True when `uri` is a document or file of the asset origin.
bool is_asset_uri(std::string_view uri);

}  // namespace quillock::shell
