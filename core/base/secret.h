#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <string.h>

namespace quillock {

// Overwrites memory that held a secret; the compiler may not elide it.
// (glibc's explicit_bzero is an inlined memset behind a barrier: cheaper
// per call than a call through a volatile pointer, and it is called for
// every text of every record that is released.)
inline void wipe(void* data, std::size_t size) {
  if (size != 0) ::explicit_bzero(data, size);
}
// Wipes the whole capacity of a string (the short-string buffer included).
template <class Allocator>
void wipe(std::basic_string<char, std::char_traits<char>, Allocator>& s) {
  wipe(s.data(), s.capacity());
  s.clear();
}
// Wipes the text a string holds and empties it, keeping its buffer for the
// next text. For a buffer reused in a loop: wiping the whole capacity there
// costs the longest text it ever held at every turn. Only for a string that
// has only grown since it was last wiped (appends within its reserve): text
// that an erase or a shrink left past the end is not reached.
template <class Allocator>
void wipe_used(std::basic_string<char, std::char_traits<char>, Allocator>& s) {
  wipe(s.data(), s.size());
  s.clear();
}

// A fixed-size key that wipes itself when released.
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() { bytes_.fill(0); }
  SecretArray(const SecretArray& other) = default;
  SecretArray& operator=(const SecretArray& other) = default;
  ~SecretArray() { wipe(bytes_.data(), N); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(bytes_); }
  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  void clear() { wipe(bytes_.data(), N); }

  friend bool operator==(const SecretArray&, const SecretArray&) = default;

 private:
  std::array<std::uint8_t, N> bytes_;
};

// A growable byte buffer for secrets (derived bytes, decrypted plaintext).
// Wiped on release; a move leaves the source empty.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      clear();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { clear(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<const std::uint8_t> span() const { return bytes_; }
  std::span<std::uint8_t> span() { return bytes_; }
  // Resizing may move the buffer, so the old one is wiped first when it grows.
  void resize(std::size_t size) {
    if (size > bytes_.capacity()) {
      std::vector<std::uint8_t> grown(size);
      std::copy(bytes_.begin(), bytes_.end(), grown.begin());
      clear();
      bytes_ = std::move(grown);
    } else {
      bytes_.resize(size);
    }
  }
  void clear() {
    wipe(bytes_.data(), bytes_.capacity());
    bytes_.clear();
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A text that wipes itself when released (passwords handed in by a caller).
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string s) : s_(std::move(s)) {}
  SecretString(SecretString&& other) noexcept : s_(std::move(other.s_)) { other.s_.clear(); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe(s_);
      s_ = std::move(other.s_);
      other.s_.clear();
    }
    return *this;
  }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString() { wipe(s_); }

  const std::string& str() const { return s_; }
  std::string& str() { return s_; }
  bool empty() const { return s_.empty(); }

 private:
  std::string s_;
};

}  // namespace quillock
