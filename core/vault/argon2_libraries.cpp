// libsodium's and libargon2's own Argon2id runs, apart from derive_key so
// that a program which only derives keys links neither library's Argon2
// code: libsodium's archive carries libargon2's internal names as well, and
// the host, linked statically, takes libsodium in for BLAKE2b alone.
#include "core/vault/vault_crypto.h"

#include <argon2.h>
#include <sodium.h>

#include <cstring>

#include "core/base/huge_pages.h"

namespace quillock {
namespace {

constexpr std::size_t kSodiumSaltSize = crypto_pwhash_SALTBYTES;
static_assert(kSodiumSaltSize == 16);

// The library's own text for any code its runs give.
AppError library_error(int code) { return detail::argon2_error(argon2_error_message(code)); }

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// libargon2's memory hooks: the 19 MiB of blocks on huge pages, wiped before
// they go back to the system.
int allocate_blocks(std::uint8_t** memory, std::size_t size) {
  *memory = static_cast<std::uint8_t*>(map_huge(size));
  return *memory != nullptr ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

bool all_zero(const std::uint8_t* bytes, std::size_t size) {
  return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

void free_blocks(std::uint8_t* memory, std::size_t size) {
  // libargon2 clears its blocks before it hands them back (unless it was
  // built not to), and a second pass over 19 MiB costs a few milliseconds of
  // every unlock. Blocks it left as they were hold hash output, never a
  // whole block of zeros: finding the first and the last cleared tells.
  constexpr std::size_t kBlock = 1024;  // Argon2's block size
  const bool cleared = size >= kBlock && all_zero(memory, kBlock) && all_zero(memory + size - kBlock, kBlock);
  if (!cleared) {
    unmap_huge(memory, size);
    return;
  }
  unmap_wiped_huge(memory, size);
}

}  // namespace

namespace detail {

Result<DerivedKey> derive_key_sodium(std::string_view password, std::span<const std::uint8_t> salt) {
  if (salt.size() != kSodiumSaltSize || !sodium_ready())
    return fail(library_error(ARGON2_INCORRECT_PARAMETER));
  DerivedKey out;
  // A default-constructed view has no buffer; the library wants a pointer
  // even for the empty password.
  const char* pwd = password.empty() ? "" : password.data();
  if (crypto_pwhash(out.data(), out.size(), pwd, password.size(), salt.data(), kArgon2Passes,
                    std::size_t{kArgon2MemoryKib} * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return fail(library_error(ARGON2_MEMORY_ALLOCATION_ERROR));
  }
  return out;
}

Result<DerivedKey> derive_key_reference(std::string_view password, std::span<const std::uint8_t> salt) {
  DerivedKey out;
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  // libargon2 does not write through pwd; the cast only satisfies its C API.
  static std::uint8_t empty_password = 0;
  ctx.pwd = password.empty() ? &empty_password
                             : reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = kArgon2Passes;
  ctx.m_cost = kArgon2MemoryKib;
  ctx.lanes = kArgon2Lanes;
  ctx.threads = kArgon2Lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  ctx.allocate_cbk = allocate_blocks;
  ctx.free_cbk = free_blocks;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) return fail(library_error(rc));
  return out;
}

}  // namespace detail
}  // namespace quillock
