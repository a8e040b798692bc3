#include "host/byte_stream.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "core/base/file_io.h"
#include "core/base/secret.h"

namespace quillock::host {

BufferedReader::BufferedReader(ByteSource& source, std::size_t capacity)
    : source_(source), buffer_(capacity) {}

BufferedReader::~BufferedReader() { wipe(buffer_.data(), buffer_.size()); }

bool BufferedReader::read_exact(std::span<std::uint8_t> dst) {
  std::size_t filled = 0;
  while (filled < dst.size()) {
    if (begin_ == end_) {
      std::size_t want = dst.size() - filled;
      // A large remainder goes straight into the destination: copying a
      // 10 MB body through the buffer would only cost time.
      if (want >= buffer_.size()) {
        std::ptrdiff_t got = source_.read_some(dst.subspan(filled));
        if (got <= 0) return false;
        filled += static_cast<std::size_t>(got);
        continue;
      }
      std::ptrdiff_t got = source_.read_some(buffer_);
      if (got <= 0) return false;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    std::size_t take = std::min(end_ - begin_, dst.size() - filled);
    std::memcpy(dst.data() + filled, buffer_.data() + begin_, take);
    wipe(buffer_.data() + begin_, take);
    begin_ += take;
    filled += take;
  }
  return true;
}

std::ptrdiff_t FdSource::read_some(std::span<std::uint8_t> dst) {
  for (;;) {
    ssize_t n = ::read(fd_, dst.data(), dst.size());
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

bool FdSink::write_all(std::span<const std::uint8_t> bytes) {
  // Through a pipe of the usual 64 KiB, a large reply goes out a piece at a
  // time, each write waiting for the browser to read the piece before. A
  // pipe of 1 MiB (the most an unprivileged program may ask for, unless the
  // system says otherwise) takes it in one or two. Not a pipe, or refused:
  // the reply goes out as before.
  constexpr std::size_t kUsualPipe = 64 << 10;
  constexpr int kLargePipe = 1 << 20;
  if (bytes.size() > kUsualPipe && !pipe_grown_) {
    pipe_grown_ = true;
    (void)::fcntl(fd_, F_SETPIPE_SZ, kLargePipe);
  }
  return quillock::write_all(fd_, bytes).has_value();
}

}  // namespace quillock::host
