// The whole reading path of a vault file. Argon2 is replaced by a fixed
// derived key so that fuzzing spends its time on the parsers.
//   first byte even: the rest is a whole vault file (header, checks, body);
//   first byte odd:  the rest is a body plaintext, sealed here with the fixed
//                    keys under a valid header, so that the body reader is
//                    reached past the MAC and the cipher; what reads must
//                    write back and read again to the same data.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "core/vault/vault_file.h"

namespace {

using namespace quillock;

struct Fixed {
  DerivedKey derived;
  DataKeys keys;
  std::string header;
};

const Fixed& fixed() {
  static const Fixed f = [] {
    Fixed f;
    for (std::size_t i = 0; i < 64; ++i) f.derived.data()[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < 32; ++i) {
      f.keys.enc_key.data()[i] = static_cast<std::uint8_t>(100 + i);
      f.keys.mac_key.data()[i] = static_cast<std::uint8_t>(200 + i);
    }
    f.header = header_to_json(new_vault_header(
        base64_encode(std::vector<std::uint8_t>(16, 7)),
        base64_encode(*wrap_data_keys(f.keys.enc_key, f.keys.mac_key, kek_of(f.derived))), 0));
    return f;
  }();
  return f;
}

Result<DerivedKey> fixed_derive(std::span<const std::uint8_t> salt) {
  if (salt.size() < 8) return fail(AppError::crypto("Argon2: salt is too short"));
  return fixed().derived;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    // Each read decrypts in place, so each gets its own copy.
    for (const KeyHolder holder : {KeyHolder::kMaster, KeyHolder::kEmergency}) {
      std::vector<std::uint8_t> file(rest.begin(), rest.end());
      (void)read_vault_bytes(file, holder, fixed_derive);
    }
    return 0;
  }
  std::vector<std::uint8_t> file(fixed().header.begin(), fixed().header.end());
  file.push_back('\n');
  if (!seal_body(rest, fixed().keys.enc_key, fixed().keys.mac_key, file)) std::abort();
  auto opened = read_vault_bytes(file, KeyHolder::kMaster, fixed_derive);
  if (!opened) return 0;
  auto body = encrypt_vault_data(opened->data, fixed().keys.enc_key, fixed().keys.mac_key);
  if (!body) std::abort();
  auto again = decrypt_vault_data(*body, fixed().keys.enc_key, fixed().keys.mac_key);
  if (!again || !(*again == opened->data)) std::abort();
  return 0;
}
