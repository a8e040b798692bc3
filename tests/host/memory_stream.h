#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "host/byte_stream.h"

namespace quillock::test_support {

// Input held in memory, handed out at most `chunk` bytes per read (1 gives a
// byte-at-a-time stream). After the last byte: end of input, or a failing
// read when `fail_at_end`.
class MemorySource final : public host::ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t chunk = 1 << 20, bool fail_at_end = false)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_at_end_(fail_at_end) {}

  std::ptrdiff_t read_some(std::span<std::uint8_t> dst) override {
    ++reads_;
    std::size_t n = std::min({chunk_, dst.size(), bytes_.size() - pos_});
    if (n == 0) return fail_at_end_ ? -1 : 0;
    std::memcpy(dst.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

  std::size_t consumed() const { return pos_; }
  int reads() const { return reads_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  bool fail_at_end_;
  std::size_t pos_ = 0;
  int reads_ = 0;
};

// Output collected in memory; a closed sink fails every write and flush.
class MemorySink final : public host::ByteSink {
 public:
  explicit MemorySink(bool closed = false) : closed_(closed) {}

  bool write_all(std::span<const std::uint8_t> bytes) override {
    ++writes_;
    if (closed_) return false;
    out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  bool flush() override {
    ++flushes_;
    return !closed_;
  }

  const std::string& out() const { return out_; }
  int writes() const { return writes_; }
  int flushes() const { return flushes_; }

 private:
  bool closed_;
  std::string out_;
  int writes_ = 0;
  int flushes_ = 0;
};

// A request frame: 4-byte little-endian length, then the body.
inline std::string frame(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                     static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  out.append(body);
  return out;
}

// Bytes written as hex pairs ("21 00 7b ...") for readable expectations.
inline std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

}  // namespace quillock::test_support
