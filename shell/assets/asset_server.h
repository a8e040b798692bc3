#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/assets/stored_asset.h"

namespace quillock::shell {

// One answer of the asset origin.
struct ServedFile {
  int status = 200;  // 200, 404 for a path not in the table, 500 for a broken entry
  std::string content_type;
  std::string body;
  // Set on HTML pages only: the Content-Security-Policy header's value.
  std::optional<std::string> content_policy;
};

// The stored file at `path` ("/index.html"), decompressed, or 404.
ServedFile serve_asset(std::span<const StoredAsset> table, std::string_view path,
                       std::string_view content_policy);

// A short plain-text answer (errors).
ServedFile plain_answer(int status, std::string_view text);

// The entry for `path`, or nullptr.
const StoredAsset* find_asset(std::span<const StoredAsset> table, std::string_view path);

}  // namespace quillock::shell
