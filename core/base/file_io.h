#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace quillock {

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // close(2) reports delayed write errors, so its result matters.
  int close();

 private:
  int fd_;
};

// Which file a path names: the same device and inode is the same file,
// whatever links lead to it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The file that `path` names now, links followed; nothing when it cannot be
// examined.
std::optional<FileId> file_id_of(const std::string& path);

using ByteParts = std::span<const std::span<const std::uint8_t>>;

// The largest file the readers take in; a larger one is refused with Io
// "File too large (os error 27)" before anything is allocated for it.
inline constexpr std::size_t kMaxReadSize = std::size_t{1} << 30;

// Writes every byte, continuing partial writes and retrying EINTR. Io.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);

// Opens a file for reading without ever blocking, and keeps it only when it
// is a regular file: a folder gives Io "Is a directory (os error 21)", a
// FIFO, device or socket Io "not a regular file". `extra_flags` adds open
// flags (O_NOFOLLOW). Its size is stored in `*size` when given.
Result<Fd> open_regular_file(const std::string& path, int extra_flags = 0, std::size_t* size = nullptr);

// Leaves the elements a vector grows by as they are instead of zeroing them:
// a buffer that a read fills at once need not be written twice (3.3 MB for a
// vault of 10,000 records, 33 MB for 100,000).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The bytes of a file as read; every byte of it was read from the file.
using FileBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// The whole regular file in one buffer, at most `max_size` bytes (a larger
// one gives Io "File too large (os error 27)"). Io.
Result<FileBytes> read_whole_file(const std::string& path, std::size_t max_size = kMaxReadSize);

// Replaces `path` through a temporary file of its own beside it: a fresh
// name ("<path>.<random>.tmp") created exclusively with mode 0600, never
// through a link, written, flushed to disk and closed, then renamed over
// `path`; the folder is flushed so that the new name survives a power loss.
// A failure leaves `path` as it was and removes the temporary file. Io.
Result<void> replace_file(const std::string& path, ByteParts parts);

// Creates `path` (mode 0600; an existing file is refused, never truncated)
// and writes the parts, flushed to disk. Io.
Result<void> write_new_file(const std::string& path, ByteParts parts);

}  // namespace quillock
