#include "core/base/file_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "core/base/system_path.h"

namespace quillock {
namespace {

constexpr std::string_view kNotRegular = "not a regular file";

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

// A temporary file beside `path` under a name nobody could have guessed and
// planted a link or a FIFO at: created here, exclusively, never followed.
Result<Fd> create_temporary(const std::string& path, std::string& tmp) {
  for (int attempt = 0;; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
      return fail(AppError::io_errno(errno));
    }
    tmp = fmt::format("{}.{:02x}.tmp", path, fmt::join(random, ""));
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.ok()) return fd;
    if (errno != EEXIST || attempt == 3) return fail(AppError::io_errno(errno));
  }
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::close() {
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

std::optional<FileId> file_id_of(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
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

Result<Fd> open_regular_file(const std::string& path, int extra_flags, std::size_t* size) {
  auto name = system_path(path);
  if (!name) return fail(name.error());
  // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOCTTY: a
  // terminal named as a file must not become ours.
  Fd fd(::open(*name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags));
  if (!fd.ok()) return fail(AppError::io_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(AppError::io_errno(errno));
  if (S_ISDIR(st.st_mode)) return fail(AppError::io_errno(EISDIR));
  // A FIFO never ends and a device may never end (/dev/zero): only a
  // regular file has a size to read up to.
  if (!S_ISREG(st.st_mode)) return fail(AppError::io(std::string(kNotRegular)));
  if (size != nullptr) *size = static_cast<std::size_t>(st.st_size);
  return fd;
}

Result<FileBytes> read_whole_file(const std::string& path, std::size_t max_size) {
  std::size_t size = 0;
  auto fd = open_regular_file(path, 0, &size);
  if (!fd) return fail(fd.error());
  if (size > max_size) return fail(AppError::io_errno(EFBIG));
  // One allocation of the size the file has now, one more byte to see EOF
  // without a second call; a file that grows meanwhile is read to its end,
  // up to the limit. Only the bytes read are kept.
  FileBytes bytes(size + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > max_size) return fail(AppError::io_errno(EFBIG));
      bytes.resize(std::min(bytes.size() * 2, max_size + 1));
    }
    const ssize_t n = ::read(fd->get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > max_size) return fail(AppError::io_errno(EFBIG));
  bytes.resize(filled);
  return bytes;
}

Result<void> replace_file(const std::string& path, ByteParts parts) {
  auto name = system_path(path);
  if (!name) return fail(name.error());
  std::string tmp;
  auto fd = create_temporary(path, tmp);
  if (!fd) return fail(fd.error());
  auto written = write_parts_and_sync(*fd, parts);
  if (written && ::rename(tmp.c_str(), *name) != 0) written = fail(AppError::io_errno(errno));
  if (!written) {
    ::unlink(tmp.c_str());
    return written;
  }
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
