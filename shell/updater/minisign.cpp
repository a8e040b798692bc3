#include "shell/updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/vault/base64.h"

namespace quillock::shell::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::unexpected<AppError> error(std::string_view text) { return fail(AppError::other(std::string(text))); }

// The lines of a text, each without its line ending (LF or CR LF).
std::vector<std::string_view> lines_of(std::string_view text) {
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
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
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
  const auto raw = decode_exact<2 + 8 + 32>(lines[at]);
  if (!raw) {
    return error(kInvalidEncoding);
  }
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
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return error(kInvalidEncoding);
  }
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
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  sig.global_signature = *global;
  return sig;
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  if (sig.key_id != key.key_id) {
    return error(kDifferentKey);
  }
  std::array<std::uint8_t, 64> digest;
  std::span<const std::uint8_t> message = data;
  if (sig.prehashed) {
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1 ||
        size != digest.size()) {
      return error(kVerificationFailed);
    }
    message = digest;
  }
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

}  // namespace quillock::shell::updater
