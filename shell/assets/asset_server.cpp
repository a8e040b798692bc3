/*
 * Serves the front end's stored files. The path is looked up in the table by exact match, the
 * entry's brotli stream is decompressed, and the result is labelled with its content type. A path
 * that is not found and an entry that does not decode become short plain-text answers.
 */
#include "shell/assets/asset_server.h"

#include <algorithm>

namespace quillock::shell {

const StoredAsset* find_asset(std::span<const StoredAsset> table, std::string_view path) {
  auto it = std::ranges::find(table, path, &StoredAsset::path);
  return it == table.end() ? nullptr : &*it;
}

ServedFile plain_answer(int status, std::string_view text) {
  ServedFile file;
  file.status = status;
  file.content_type = "text/plain; charset=utf-8";
  file.body = text;
  return file;
}

ServedFile serve_asset(std::span<const StoredAsset> table, std::string_view path,
                       std::string_view content_policy) {
  const StoredAsset* asset = find_asset(table, path);
  if (asset == nullptr) return plain_answer(404, "not found");
  auto body = decompress(*asset);
  if (!body) return plain_answer(500, "broken stored file");
  ServedFile file = plain_answer(200, "");
  file.content_type = asset->content_type;
  file.body = std::move(*body);
  // Only responses whose type starts with text/html carry the content policy; all others leave it
  // unset.
  if (file.content_type.starts_with("text/html")) file.content_policy = std::string(content_policy);
  return file;
}

}  // namespace quillock::shell
