#include "core/config/config_file.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <system_error>

#include "core/base/byte_view.h"
#include "core/base/file_io.h"

namespace quillock {
namespace {

// Far beyond any settings text; a larger file is not read.
constexpr std::size_t kMaxConfigSize = 1 << 20;

}  // namespace

std::filesystem::path config_file_path(const ConfigFolder& folder) {
  auto base = folder.base_dir();
  if (!base) {
    std::fputs("failed to get config dir\n", stderr);
    std::abort();
  }
  std::filesystem::path dir = *base / kAppIdentifier;
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir / kConfigFileName;
}

AppConfig load_config(const ConfigFolder& folder) {
  std::filesystem::path path = config_file_path(folder);
  auto bytes = read_whole_file(path.string(), kMaxConfigSize);
  if (!bytes) return AppConfig{};
  // The strict reader refuses a byte-order mark, invalid UTF-8 and any text
  // after the value.
  json::Reader reader(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  auto config = app_config_from_json(reader);
  if (!config || !reader.finish()) return AppConfig{};
  return std::move(*config);
}

Result<void> write_config(const ConfigFolder& folder, const AppConfig& config,
                          const std::string& open_vault_file) {
  const std::string path = config_file_path(folder).string();
  if (!open_vault_file.empty()) {
    const auto target = file_id_of(path);
    if (target && target == file_id_of(open_vault_file)) return fail(AppError::target_is_open_vault());
  }
  const std::string text = app_config_to_pretty(config);
  // Flushing before the rename keeps a power loss from leaving an empty
  // config.json behind the new name. A failed write is not reported: the
  // settings stay in memory, and no temporary file is left behind.
  const std::array<std::span<const std::uint8_t>, 1> parts = {byte_view(text)};
  (void)replace_file(path, parts);
  return {};
}

}  // namespace quillock
