#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/vault/base64.h"
#include "core/vault/cipher.h"
#include "core/vault/vault_crypto.h"
#include "core/vault/vault_header.h"

namespace quillock::testing {

inline constexpr std::string_view kPassword = "correct horse";

// The derivation of kPassword under a fixed salt, computed once: each test
// then costs no Argon2 beyond what the code under test runs.
struct SharedDerivation {
  std::vector<std::uint8_t> salt;
  DerivedKey derived;
};
inline const SharedDerivation& shared_derivation() {
  static const SharedDerivation d = [] {
    SharedDerivation s;
    s.salt.assign(16, 0);
    for (std::size_t i = 0; i < 16; ++i) s.salt[i] = static_cast<std::uint8_t>(0xA0 + i);
    s.derived = *derive_key(kPassword, s.salt);
    return s;
  }();
  return d;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Builds vault files piece by piece: a valid file for kPassword by default,
// with verbs to break one piece at a time.
class VaultBuilder {
 public:
  VaultBuilder() {
    for (std::size_t i = 0; i < 32; ++i) {
      keys_.enc_key.data()[i] = static_cast<std::uint8_t>(i + 1);
      keys_.mac_key.data()[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    header.magic = "QLDB-V1";
    header.version = 1;
    header.salt = base64_encode(shared_derivation().salt);
    header.argon2_time = 1;
    header.argon2_memory = 19456;
    header.argon2_parallelism = 1;
    header.created_at = 1700000000;
    header.master_wrapped_key = base64_encode(wrap(kek()));
    set_plaintext(R"({"records":[],"folders":["默认","工作"]})");
  }

  const DataKeys& keys() const { return keys_; }
  std::span<const std::uint8_t, 32> kek() const { return kek_of(shared_derivation().derived); }

  // The data keys wrapped under `kek`.
  std::vector<std::uint8_t> wrap(std::span<const std::uint8_t, 32> kek) const {
    return *wrap_data_keys(keys_.enc_key, keys_.mac_key, kek);
  }
  // Any bytes sealed with AES-256-GCM under `kek`, laid out like a blob.
  static std::vector<std::uint8_t> gcm_blob(std::span<const std::uint8_t> plain,
                                            std::span<const std::uint8_t, 32> kek) {
    std::vector<std::uint8_t> blob(kNonceSize + plain.size() + kGcmTagSize);
    cipher::random_bytes(std::span(blob).first(kNonceSize));
    if (!cipher::aes_gcm_seal(kek, std::span(blob).first<kNonceSize>(), plain, blob.data() + kNonceSize,
                              std::span(blob).last<kGcmTagSize>())) {
      std::abort();
    }
    return blob;
  }

  void set_plaintext(std::string_view json) {
    body.clear();
    if (!seal_body(bytes_of(json), keys_.enc_key, keys_.mac_key, body)) std::abort();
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
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }

  VaultHeader header;
  std::optional<std::string> header_text;  // raw text in place of `header`
  std::string separator = "\n";
  std::vector<std::uint8_t> body;

 private:
  DataKeys keys_;
};

inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillock-vault-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

template <class T>
std::string message_of(const Result<T>& r) {
  return r ? std::string("ok") : error_message(r.error());
}

}  // namespace quillock::testing
