#include "core/vault/vault_crypto.h"

#include <argon2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include <nettle/memops.h>

#include "core/base/byte_view.h"
#include "core/vault/argon2id.h"
#include "core/vault/cipher.h"

namespace quillock {
namespace {

static_assert(DerivedKey::size() == 64);

AppError aead_error() { return AppError::crypto(std::string(kAeadErrorText)); }

std::span<const std::uint8_t, 32> key_span(const Key32& key) { return key.span(); }

}  // namespace

namespace detail {

std::string_view argon2_text(int code) {
  switch (code) {
    case ARGON2_SALT_TOO_SHORT:
      return "Salt is too short";
    case ARGON2_SALT_TOO_LONG:
      return "Salt is too long";
    case ARGON2_PWD_TOO_LONG:
      return "Password is too long";
    case ARGON2_MEMORY_ALLOCATION_ERROR:
      return "Memory allocation error";
    default:
      return {};
  }
}

AppError argon2_error(std::string_view text) {
  std::string lowered(text);
  if (!lowered.empty()) lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
  return AppError::crypto("Argon2: " + lowered);
}

}  // namespace detail

namespace {

AppError argon2_error(int code) { return detail::argon2_error(detail::argon2_text(code)); }

}  // namespace

Result<DerivedKey> derive_key(std::string_view password, std::span<const std::uint8_t> salt) {
  // libargon2's limits and texts, which files and callers have always met.
  if (salt.size() < ARGON2_MIN_SALT_LENGTH) return fail(argon2_error(ARGON2_SALT_TOO_SHORT));
  if (salt.size() > ARGON2_MAX_SALT_LENGTH) return fail(argon2_error(ARGON2_SALT_TOO_LONG));
  if (password.size() > ARGON2_MAX_PWD_LENGTH) return fail(argon2_error(ARGON2_PWD_TOO_LONG));
  // Our own block code on memory we place (huge pages where there are
  // any): the same tag as both libraries, faster than either in a fresh
  // process.
  DerivedKey out;
  const argon2id::Inputs inputs{
      .password = byte_view(password),
      .salt = salt,
  };
  if (!argon2id::hash(inputs, {kArgon2MemoryKib, kArgon2Passes, kArgon2Lanes}, out.span())) {
    return fail(argon2_error(ARGON2_MEMORY_ALLOCATION_ERROR));
  }
  return out;
}

std::span<const std::uint8_t, 32> kek_of(const DerivedKey& derived) { return derived.span().first<32>(); }

Result<std::vector<std::uint8_t>> wrap_data_keys(const Key32& enc_key, const Key32& mac_key,
                                                 std::span<const std::uint8_t, 32> kek) {
  SecretArray<64> plain;
  std::copy_n(enc_key.data(), 32, plain.data());
  std::copy_n(mac_key.data(), 32, plain.data() + 32);
  std::vector<std::uint8_t> blob(kWrappedKeysSize);
  auto nonce = std::span(blob).first<kNonceSize>();
  cipher::random_bytes(nonce);
  if (!cipher::aes_gcm_seal(kek, nonce, plain.span(), blob.data() + kNonceSize,
                            std::span(blob).last<kGcmTagSize>())) {
    return fail(aead_error());
  }
  return blob;
}

Result<DataKeys> unwrap_data_keys(std::span<const std::uint8_t> blob, std::span<const std::uint8_t, 32> kek) {
  // The bound is the body's, not the 28 bytes of a nonce and a tag.
  if (blob.size() < kMinSealedSize) return fail(AppError::vault_file_corrupt());
  const auto ciphertext = blob.subspan(kNonceSize, blob.size() - kNonceSize - kGcmTagSize);
  SecretBytes plain(ciphertext.size());
  if (!cipher::aes_gcm_open(kek, blob.first<kNonceSize>(), ciphertext, blob.last<kGcmTagSize>(),
                            plain.data())) {
    return fail(AppError::wrong_password());
  }
  if (plain.size() != 64) return fail(AppError::vault_file_corrupt());
  DataKeys keys;
  std::copy_n(plain.data(), 32, keys.enc_key.data());
  std::copy_n(plain.data() + 32, 32, keys.mac_key.data());
  return keys;
}

namespace {

// Fills `body`, which has room for exactly a nonce, the sealed text, its
// tag and the MAC, with those four; `plaintext` may already stand where the
// sealed text goes. False only for a text longer than GCM allows.
bool seal_into(std::span<const std::uint8_t> plaintext, const Key32& enc_key, const Key32& mac_key,
               std::span<std::uint8_t> body) {
  const auto nonce = body.first<kNonceSize>();
  cipher::random_bytes(nonce);
  const auto tag = body.subspan(kNonceSize + plaintext.size()).first<kGcmTagSize>();
  if (!cipher::aes_gcm_seal(key_span(enc_key), nonce, plaintext, body.data() + kNonceSize, tag)) return false;
  cipher::hmac_sha256(key_span(mac_key), body.first(body.size() - kMacSize), body.last<kMacSize>());
  return true;
}

}  // namespace

Result<void> seal_body(std::span<const std::uint8_t> plaintext, const Key32& enc_key, const Key32& mac_key,
                       std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + plaintext.size() + kBodyOverhead);
  if (!seal_into(plaintext, enc_key, mac_key, std::span(out).subspan(start))) {
    out.resize(start);
    return fail(aead_error());
  }
  return {};
}

namespace {

// How far the MAC and the decryption of a body move at a time.
constexpr std::size_t kBodyStep = std::size_t{256} << 10;
// Smaller bodies take the MAC first: in a process just started (the browser
// host), a second thread costs more than the MAC it would run beside (its
// stack, its own malloc arena, the flushes when it ends): about 6 ms against
// 2 ms of MAC at 3 MB.
constexpr std::size_t kMacBesideFrom = std::size_t{8} << 20;

// The MAC of `sealed`, published step by step in `hashed` (bytes read so
// far) for a decryption that follows it.
void mac_in_steps(const Key32& mac_key, std::span<const std::uint8_t> sealed,
                  std::atomic<std::size_t>& hashed, std::span<std::uint8_t, kMacSize> mac) {
  cipher::HmacSha256 h(key_span(mac_key));
  for (std::size_t at = 0; at < sealed.size(); at += kBodyStep) {
    const std::size_t n = std::min(kBodyStep, sealed.size() - at);
    h.update(sealed.subspan(at, n));
    hashed.store(at + n, std::memory_order_release);
    hashed.notify_one();
  }
  h.finish(mac);
}

}  // namespace

Result<std::span<std::uint8_t>> open_body_in_place(std::span<std::uint8_t> body, const Key32& enc_key,
                                                   const Key32& mac_key) {
  if (body.size() < kMinSealedSize) return fail(AppError::vault_file_corrupt());
  const auto sealed = body.first(body.size() - kMacSize);
  const bool has_tag = sealed.size() >= kNonceSize + kGcmTagSize;
  // For a large body the MAC runs on a second thread while the text is
  // decrypted where it stands, each step only once the MAC has read it: the
  // two passes over the body take the time of one. Nothing decrypted is used
  // before both the MAC and the tag have been checked, and it is wiped if
  // either fails. A smaller body, or one where no thread can be had, takes
  // the MAC first.
  std::uint8_t mac[kMacSize];
  std::atomic<std::size_t> hashed{0};
  const auto take_mac = [&] { mac_in_steps(mac_key, sealed, hashed, mac); };
  std::thread mac_thread;
  if (sealed.size() >= kMacBesideFrom) {
    try {
      mac_thread = std::thread(take_mac);
    } catch (const std::system_error&) {
    }
  }
  if (!mac_thread.joinable()) take_mac();
  const auto text = has_tag ? sealed.subspan(kNonceSize, sealed.size() - kNonceSize - kGcmTagSize)
                            : std::span<std::uint8_t>();
  cipher::AesGcmOpener gcm(key_span(enc_key), sealed.first<kNonceSize>());
  for (std::size_t at = 0; at < text.size(); at += kBodyStep) {
    const std::size_t n = std::min(kBodyStep, text.size() - at);
    const std::size_t needed = kNonceSize + at + n;
    for (std::size_t seen; (seen = hashed.load(std::memory_order_acquire)) < needed;) {
      hashed.wait(seen, std::memory_order_acquire);
    }
    gcm.decrypt(text.subspan(at, n), text.data() + at);
  }
  if (mac_thread.joinable()) mac_thread.join();
  // Constant time: where the MACs differ must not show in the timing.
  if (!memeql_sec(mac, body.last<kMacSize>().data(), kMacSize)) {
    wipe(text.data(), text.size());
    return fail(AppError::vault_file_corrupt());
  }
  // A matching MAC over a body of 44-59 bytes leaves no room for the tag.
  if (!has_tag) return fail(aead_error());
  if (!gcm.verify(sealed.last<kGcmTagSize>())) {
    wipe(text.data(), text.size());
    return fail(aead_error());
  }
  return text;
}

Result<void> seal_vault_data(const VaultData& data, const Key32& enc_key, const Key32& mac_key,
                             std::string& body) {
  // Room for everything up front: the JSON writer reserves its own bound
  // after the nonce, which this already covers, so the buffer never moves
  // and leaves no copy of the plaintext behind.
  body.clear();
  body.reserve(vault_data_json_bound(data) + kBodyOverhead);
  body.resize(kNonceSize);
  vault_data_to_json(data, body);
  const std::size_t text_size = body.size() - kNonceSize;
  body.resize(body.size() + kGcmTagSize + kMacSize);
  auto* bytes = reinterpret_cast<std::uint8_t*>(body.data());
  if (!seal_into(std::span(bytes + kNonceSize, text_size), enc_key, mac_key, std::span(bytes, body.size()))) {
    // Only [0, size) was ever written: wiping that avoids touching the
    // untouched rest of the reservation.
    wipe(body.data(), body.size());
    body.clear();
    return fail(aead_error());
  }
  return {};
}

Result<std::vector<std::uint8_t>> encrypt_vault_data(const VaultData& data, const Key32& enc_key,
                                                     const Key32& mac_key) {
  std::string body;
  if (auto sealed = seal_vault_data(data, enc_key, mac_key, body); !sealed) return fail(sealed.error());
  return std::vector<std::uint8_t>(body.begin(), body.end());
}

Result<VaultData> decrypt_vault_data_in_place(std::span<std::uint8_t> body, const Key32& enc_key,
                                              const Key32& mac_key) {
  auto plain = open_body_in_place(body, enc_key, mac_key);
  if (!plain) return fail(plain.error());
  auto data =
      vault_data_from_json(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  wipe(plain->data(), plain->size());
  if (!data) return fail(AppError::vault_file_corrupt());
  return std::move(*data);
}

Result<VaultData> decrypt_vault_data(std::span<const std::uint8_t> body, const Key32& enc_key,
                                     const Key32& mac_key) {
  SecretBytes copy(body.size());
  std::copy(body.begin(), body.end(), copy.data());
  return decrypt_vault_data_in_place(copy.span(), enc_key, mac_key);
}

DataKeys random_data_keys() {
  DataKeys keys;
  cipher::random_bytes(keys.enc_key.span());
  cipher::random_bytes(keys.mac_key.span());
  return keys;
}

}  // namespace quillock
