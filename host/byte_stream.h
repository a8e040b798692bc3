#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillock::host {

// Where request bytes come from. `read_some` reads at most `dst.size()` bytes
// and gives the count, 0 at the end of the input, or -1 when the read failed.
// Interrupted reads are retried by the implementation, never reported.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::ptrdiff_t read_some(std::span<std::uint8_t> dst) = 0;
};

// Where reply bytes go. Both operations report success; the caller may
// ignore failures (a closed output must not end the host).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte or fails; partial writes are continued.
  virtual bool write_all(std::span<const std::uint8_t> bytes) = 0;
  virtual bool flush() = 0;
};

// The one buffered reader of a run: bytes read past the current frame stay
// here and begin the next one. Bytes handed out are wiped from the buffer,
// since request bodies carry master passwords.
class BufferedReader {
 public:
  explicit BufferedReader(ByteSource& source, std::size_t capacity = 64 * 1024);
  ~BufferedReader();
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // Fills `dst` completely. False when the input ends first or a read fails;
  // the bytes already copied into `dst` are then meaningless.
  bool read_exact(std::span<std::uint8_t> dst);

 private:
  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last buffered byte
};

// A file descriptor as a raw byte stream: read(2) and write(2), no text
// translation, EINTR retried.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  std::ptrdiff_t read_some(std::span<std::uint8_t> dst) override;

 private:
  int fd_;
};

// Writes go straight to the descriptor, so there is nothing to flush.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write_all(std::span<const std::uint8_t> bytes) override;
  bool flush() override { return true; }

 private:
  int fd_;
  bool pipe_grown_ = false;
};

}  // namespace quillock::host
