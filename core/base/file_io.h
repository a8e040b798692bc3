#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace quillock {

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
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

using ByteParts = std::span<const std::span<const std::uint8_t>>;

// Writes every byte, continuing partial writes and retrying EINTR. Io.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);

// The whole file in one buffer. Io.
Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

// Replaces `path` through `tmp` beside it: the temporary file is created
// (mode 0600, also when one was left behind), written, flushed to disk and
// closed, then renamed over `path`, and the folder is flushed so that the new
// name survives a power loss. A failure leaves `path` as it was; the
// temporary file may stay behind. Io.
Result<void> replace_file(const std::string& path, const std::string& tmp, ByteParts parts);

// Creates `path` (mode 0600; an existing file is refused, never truncated)
// and writes the parts, flushed to disk. Io.
Result<void> write_new_file(const std::string& path, ByteParts parts);

}  // namespace quillock
