#include "core/io/private_file.h"
#include "core/base/system_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quillock {

namespace {

AppError last_os_error() { return AppError::io_errno(errno); }

}  // namespace

Result<void> write_private_file(std::string_view path, std::string_view bytes) {
  const std::string p(path);
  // Not O_TRUNC: the mode is fixed first, so a file whose mode cannot be
  // tightened keeps its old content rather than receiving the secrets.
  auto name = system_path(p);
  if (!name) return fail(name.error());
  const int fd = ::open(*name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_os_error());
  auto close_with = [fd](AppError error) {
    ::close(fd);
    return fail(std::move(error));
  };
  if (::fchmod(fd, 0600) != 0) return close_with(last_os_error());
  if (::ftruncate(fd, 0) != 0) return close_with(last_os_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return close_with(last_os_error());
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(last_os_error());
  return {};
}

}  // namespace quillock
