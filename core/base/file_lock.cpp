#include "core/base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/system_path.h"

namespace quillock {

Result<FileLock> FileLock::acquire(const std::string& lock_path) {
  auto name = system_path(lock_path);
  if (!name) return fail(name.error());
  for (;;) {
    Fd fd(::open(*name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.ok()) return fail(AppError::io_errno(errno));
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) return fail(AppError::io_errno(errno));
    // Another user's file here could be held locked by them forever.
    if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) return fail(AppError::io_errno(EPERM));
    while (::flock(fd.get(), LOCK_EX) != 0) {
      // A file system without locks (some network and FUSE mounts) would
      // otherwise refuse every save; the callers' own checks remain.
      if (errno == ENOLCK || errno == EOPNOTSUPP) return FileLock(std::move(fd));
      if (errno != EINTR) return fail(AppError::io_errno(errno));
    }
    // A lock file removed or replaced while this one waited guards nothing:
    // take the lock again on whatever lies at the name now.
    struct stat now {};
    if (::lstat(*name, &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      return FileLock(std::move(fd));
    }
  }
}

}  // namespace quillock
