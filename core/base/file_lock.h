#pragma once

#include <string>

#include "core/base/file_io.h"
#include "core/base/result.h"

namespace quillock {

// An exclusive advisory lock (flock) that programs of this user take on a
// lock file before they change the file it guards; released when destroyed.
// The lock file is created empty (mode 0600, never through a link), written
// never, and never removed.
class FileLock {
 public:
  // Waits until no other holder has the lock. Io when the lock file cannot
  // be opened, is not a regular file of this user, or cannot be locked; on
  // a file system that has no locks at all it goes on without one.
  [[nodiscard]] static Result<FileLock> acquire(const std::string& lock_path);

 private:
  explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace quillock
