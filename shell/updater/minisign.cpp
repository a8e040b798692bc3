/*
 * Checks minisign public keys and signatures against data in memory or in an open file.
 * decode_public_key and decode_signature turn the base64 texts into fixed-size arrays and reject
 * wrong sizes or algorithm tags. verify and verify_file first compare key ids, then build the
 * message to check: the data itself for the legacy form, or its BLAKE2b-512 digest for the
 * prehashed one. verify_message checks the Ed25519 signature over that message and then the global
 * signature over the signature plus trusted comment, both through OpenSSL.
 */
#include "shell/updater/minisign.h"

#include <errno.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "core/base/file_io.h"
#include "core/text/base64.h"

namespace quillock::shell::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Every failure in this file is Other carrying one of the fixed texts from the header, or an OS
// text for read errors.
std::unexpected<AppError> error(std::string_view text) { return fail(AppError::other(std::string(text))); }

// The lines of a text, each without its line ending (LF or CR LF).
std::vector<std::string_view> lines_of(std::string_view text) {
  // "a\r\nb\n" gives "a" and "b": a final line ending adds no empty line, while a blank line in
  // the middle stays as an empty entry.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (nl == std::string_view::npos) {
      break;
    }
    text.remove_prefix(nl + 1);
  }
  return lines;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exact(std::string_view b64) {
  const auto bytes = base64_decode(b64);
  if (!bytes || bytes->size() != N) {
    return std::nullopt;
  }
  std::array<std::uint8_t, N> out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

bool ed25519_verify(const PublicKey& key, std::span<const std::uint8_t, 64> sig,
                    std::span<const std::uint8_t> message) {
  // The 32 raw bytes become an Ed25519 key; any setup failure reads as a failed check, not as a
  // separate error.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the message type is null and the message is checked in
  // one EVP_DigestVerify call.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

}  // namespace

Result<PublicKey> decode_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  std::size_t at = 0;
  if (at < lines.size() && lines[at].starts_with("untrusted comment:")) {
    ++at;
  }
  if (at >= lines.size()) {
    return error(kInvalidEncoding);
  }
  // 42 bytes: two algorithm bytes, the 8-byte key id and the 32-byte key.
  const auto raw = decode_exact<2 + 8 + 32>(lines[at]);
  if (!raw) {
    return error(kInvalidEncoding);
  }
  // Only the "Ed" tag is accepted for keys; the key serves both signature forms.
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return error(kUnexpectedAlgorithm);
  }
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> decode_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // Only the first four lines are read; anything after them is ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return error(kInvalidEncoding);
  }
  // 74 bytes: two algorithm bytes, the 8-byte key id and the 64-byte signature.
  const auto raw = decode_exact<2 + 8 + 64>(lines[1]);
  const auto global = decode_exact<64>(lines[3]);
  if (!raw || !global) {
    return error(kInvalidEncoding);
  }
  Signature sig;
  const char alg[2] = {static_cast<char>((*raw)[0]), static_cast<char>((*raw)[1])};
  if (alg[0] == 'E' && alg[1] == 'D') {
    sig.prehashed = true;
  } else if (alg[0] == 'E' && alg[1] == 'd') {
    sig.prehashed = false;
  } else {
    return error(kUnexpectedAlgorithm);
  }
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  // The comment is kept without its prefix, exactly as it is covered by the global signature.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  sig.global_signature = *global;
  return sig;
}

namespace {

// The signature over `message` (the data, or its hash in the prehashed
// form), then the global signature.
Result<void> verify_message(const PublicKey& key, const Signature& sig,
                            std::span<const std::uint8_t> message) {
  if (!ed25519_verify(key, sig.signature, message)) {
    return error(kVerificationFailed);
  }
  // The global signature binds the trusted comment to the signature.
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (!ed25519_verify(key, sig.global_signature, global_message)) {
    return error(kVerificationFailed);
  }
  return {};
}

// BLAKE2b-512 of what `read_piece` gives until it gives nothing; nullopt on
// a hash or read failure.
template <typename ReadPiece>
std::optional<std::array<std::uint8_t, 64>> blake2b512(ReadPiece read_piece) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  // read_piece gives nullopt on failure and an empty span at the end; any other span is hashed and
  // the loop asks again.
  while (true) {
    const auto piece = read_piece();
    if (!piece) {
      return std::nullopt;
    }
    if (piece->empty()) {
      break;
    }
    if (EVP_DigestUpdate(ctx.get(), piece->data(), piece->size()) != 1) {
      return std::nullopt;
    }
  }
  std::array<std::uint8_t, 64> digest;
  unsigned int size = 0;
  // A digest of any size other than 64 counts as a failure.
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1 || size != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  // Checked before any hashing, so a signature from another key fails as kDifferentKey without
  // reading the data.
  if (sig.key_id != key.key_id) {
    return error(kDifferentKey);
  }
  if (!sig.prehashed) {
    return verify_message(key, sig, data);
  }
  bool given = false;
  const auto digest = blake2b512([&]() -> std::optional<std::span<const std::uint8_t>> {
    // Hands the whole buffer over as one piece, then an empty span to end the loop.
    if (given) return std::span<const std::uint8_t>();
    given = true;
    return data;
  });
  if (!digest) {
    return error(kVerificationFailed);
  }
  return verify_message(key, sig, *digest);
}

Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd) {
  if (sig.key_id != key.key_id) {
    return error(kDifferentKey);
  }
  const auto read_failure = [](int err) {
    return fail(AppError::other(fmt::format("failed to read the update package: {}", os_error_text(err))));
  };
  if (sig.prehashed) {
    // 64 KiB pieces keep memory use fixed whatever the package size.
    std::vector<std::uint8_t> buffer(1 << 16);
    off_t at = 0;
    int read_error = 0;
    const auto digest = blake2b512([&]() -> std::optional<std::span<const std::uint8_t>> {
      ssize_t n;
      do {
        // pread reads at explicit offsets starting from 0, so the result does not depend on the
        // descriptor's current position and leaves it unmoved; EINTR is retried.
        n = ::pread(fd, buffer.data(), buffer.size(), at);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        read_error = errno;
        return std::nullopt;
      }
      // A read of 0 bytes at end of file gives the empty span that ends hashing.
      at += n;
      return std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n));
    });
    // read_error tells a read failure from a hash failure, since both end the hash with nullopt.
    if (read_error != 0) {
      return read_failure(read_error);
    }
    if (!digest) {
      return error(kVerificationFailed);
    }
    return verify_message(key, sig, *digest);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return read_failure(errno);
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // An empty file is checked as an empty message directly, since mmap rejects a zero length.
  if (size == 0) {
    return verify_message(key, sig, {});
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    return read_failure(errno);
  }
  // The mapping is released before the result is returned, whether the check passed or not.
  auto verified = verify_message(key, sig, std::span(static_cast<const std::uint8_t*>(mapped), size));
  ::munmap(mapped, size);
  return verified;
}

}  // namespace quillock::shell::updater
