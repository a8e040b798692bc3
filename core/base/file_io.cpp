#include "core/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/system_path.h"

namespace quillock {
namespace {

Result<void> write_parts_and_sync(Fd& fd, ByteParts parts) {
  for (const auto& part : parts) {
    if (auto r = write_all(fd.get(), part); !r) return r;
  }
  if (::fsync(fd.get()) != 0) return fail(AppError::io_errno(errno));
  if (fd.close() != 0) return fail(AppError::io_errno(errno));
  return {};
}

std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

Result<void> sync_folder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return fail(AppError::io_errno(errno));
  if (::fsync(dir.get()) != 0) return fail(AppError::io_errno(errno));
  return {};
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::close() {
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  auto name = system_path(path);
  if (!name) return fail(name.error());
  Fd fd(::open(*name, O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return fail(AppError::io_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(AppError::io_errno(errno));
  // One allocation of the size the file has now, one more byte to see EOF
  // without a second call; a file that grows meanwhile is read to its end.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

Result<void> replace_file(const std::string& path, const std::string& tmp, ByteParts parts) {
  auto name = system_path(path);
  if (!name) return fail(name.error());
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.ok()) return fail(AppError::io_errno(errno));
  // A temporary file left by an earlier write keeps its mode through
  // O_CREAT; the target gets this file's mode through the rename.
  if (::fchmod(fd.get(), 0600) != 0) return fail(AppError::io_errno(errno));
  if (auto r = write_parts_and_sync(fd, parts); !r) return r;
  if (::rename(tmp.c_str(), *name) != 0) return fail(AppError::io_errno(errno));
  return sync_folder(folder_of(path));
}

Result<void> write_new_file(const std::string& path, ByteParts parts) {
  auto name = system_path(path);
  if (!name) return fail(name.error());
  Fd fd(::open(*name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.ok()) return fail(AppError::io_errno(errno));
  return write_parts_and_sync(fd, parts);
}

}  // namespace quillock
