#include "core/config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace quillock {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_synced(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // An existing temporary file keeps its old mode through O_CREAT.
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  return ok;
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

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
  std::ifstream in(path, std::ios::binary);
  if (!in) return AppConfig{};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return AppConfig{};
  // The strict reader refuses a byte-order mark, invalid UTF-8 and any text
  // after the value.
  json::Reader reader(text);
  auto config = app_config_from_json(reader);
  if (!config || !reader.finish()) return AppConfig{};
  return std::move(*config);
}

void write_config(const ConfigFolder& folder, const AppConfig& config) {
  std::filesystem::path path = config_file_path(folder);
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  std::string text = app_config_to_pretty(config);
  // Flushing before the rename keeps a power loss from leaving an empty
  // config.json behind the new name.
  if (!write_synced(tmp, text)) {
    ::unlink(tmp.c_str());
    return;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return;
  }
  sync_folder(path.parent_path());
}

}  // namespace quillock
