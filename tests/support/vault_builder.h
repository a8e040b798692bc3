#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/result.h"
#include "core/text/base64.h"
#include "core/vault/cipher.h"
#include "core/vault/record.h"
#include "core/vault/vault_crypto.h"
#include "core/vault/vault_header.h"

namespace quillock::test_support {

inline constexpr std::string_view kPassword = "correct horse";

// Ends the program with `what`: a fixture that cannot be built leaves
// nothing worth testing.
[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "test support: %s\n", what.c_str());
  std::abort();
}

// A password's derivation under a fixed salt, computed once per password
// and process: each test then costs no Argon2 beyond what the code under
// test runs.
struct SharedDerivation {
  std::vector<std::uint8_t> salt;
  DerivedKey derived;
};
inline const SharedDerivation& shared_derivation(std::string_view password = kPassword) {
  static std::mutex mutex;
  static std::map<std::string, SharedDerivation, std::less<>> cache;  // nodes never move
  std::lock_guard lock(mutex);
  auto it = cache.find(password);
  if (it == cache.end()) {
    SharedDerivation s;
    for (std::uint8_t i = 0; i < 16; ++i) s.salt.push_back(static_cast<std::uint8_t>(0xA0 + i));
    auto derived = derive_key(password, s.salt);
    if (!derived) die("derive_key: " + error_message(derived.error()));
    s.derived = *derived;
    it = cache.emplace(std::string(password), std::move(s)).first;
  }
  return it->second;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Lower-case hexadecimal, for comparing bytes with published vectors.
inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Builds vault files piece by piece: a valid file for the password (and
// fixed data keys) by default, with verbs to break one piece at a time.
class VaultBuilder {
 public:
  explicit VaultBuilder(std::string_view password = kPassword) : derivation_(&shared_derivation(password)) {
    for (std::size_t i = 0; i < 32; ++i) {
      keys_.enc_key.data()[i] = static_cast<std::uint8_t>(i + 1);
      keys_.mac_key.data()[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    header = new_vault_header(base64_encode(derivation_->salt), base64_encode(wrap(kek())), 1700000000);
    set_plaintext(R"({"records":[],"folders":["默认","工作"]})");
  }

  const DataKeys& keys() const { return keys_; }
  std::span<const std::uint8_t, 32> kek() const { return kek_of(derivation_->derived); }

  // The data keys wrapped under `kek`.
  std::vector<std::uint8_t> wrap(std::span<const std::uint8_t, 32> kek) const {
    auto blob = wrap_data_keys(keys_.enc_key, keys_.mac_key, kek);
    if (!blob) die("wrap_data_keys: " + error_message(blob.error()));
    return std::move(*blob);
  }
  // Any bytes sealed with AES-256-GCM under `kek`, laid out like a blob.
  static std::vector<std::uint8_t> gcm_blob(std::span<const std::uint8_t> plain,
                                            std::span<const std::uint8_t, 32> kek) {
    std::vector<std::uint8_t> blob(kNonceSize + plain.size() + kGcmTagSize);
    cipher::random_bytes(std::span(blob).first(kNonceSize));
    if (!cipher::aes_gcm_seal(kek, std::span(blob).first<kNonceSize>(), plain, blob.data() + kNonceSize,
                              std::span(blob).last<kGcmTagSize>())) {
      die("aes_gcm_seal failed");
    }
    return blob;
  }

  // The body: any JSON text, sealed.
  void set_plaintext(std::string_view json) {
    body.clear();
    if (!seal_body(bytes_of(json), keys_.enc_key, keys_.mac_key, body)) die("seal_body failed");
  }
  // The body: `data` as the store seals it.
  void set_data(const VaultData& data) {
    auto sealed = encrypt_vault_data(data, keys_.enc_key, keys_.mac_key);
    if (!sealed) die("encrypt_vault_data: " + error_message(sealed.error()));
    body = std::move(*sealed);
  }
  // A body of any bytes with a MAC that matches them.
  void set_body_with_mac(std::vector<std::uint8_t> sealed) {
    body = std::move(sealed);
    body.resize(body.size() + kMacSize);
    auto mac = std::span(body).last<kMacSize>();
    cipher::hmac_sha256(keys_.mac_key.span(), std::span(body).first(body.size() - kMacSize), mac);
  }

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out = bytes_of(header_text ? *header_text : header_to_json(header));
    out.insert(out.end(), separator.begin(), separator.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  void write(const std::filesystem::path& path) const {
    const auto b = bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    out.close();
    if (!out) die("cannot write " + path.string());
  }

  VaultHeader header;
  std::optional<std::string> header_text;  // raw text in place of `header`
  std::string separator = "\n";
  std::vector<std::uint8_t> body;

 private:
  const SharedDerivation* derivation_;
  DataKeys keys_;
};

// A valid vault file at `path` holding `data`, for `password`.
inline void write_test_vault(const std::filesystem::path& path, std::string_view password,
                             const VaultData& data) {
  VaultBuilder builder(password);
  builder.set_data(data);
  builder.write(path);
}

inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "ok", or the error's text: what a test compares against its table.
template <class T>
std::string message_of(const Result<T>& r) {
  return r ? std::string("ok") : error_message(r.error());
}

}  // namespace quillock::test_support
