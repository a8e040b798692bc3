#pragma once

#include <span>

#include "shell/assets/stored_asset.h"

namespace quillock::app {

// The built front end and the program icon, compressed into the executable
// at build time (tools/embed_assets). Sorted by path; never empty.
std::span<const shell::StoredAsset> stored_assets();

}  // namespace quillock::app
