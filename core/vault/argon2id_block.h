#pragma once

#include <cstddef>
#include <cstdint>

// Argon2's compression of two 1 KiB blocks into a third: the memory-hard
// part of a derivation, and nearly all of its time. Two codes give the same
// bytes: a portable one, and on x86-64 one with 256-bit vectors chosen at
// run time where the processor has them.
namespace quillock::argon2id {

inline constexpr std::size_t kBlockWords = 128;

struct alignas(64) Block {
  std::uint64_t words[kBlockWords];
};
static_assert(sizeof(Block) == 1024);

// next = G(prev ^ ref) ^ (prev ^ ref), and with `xor_next` also ^ the old
// next (every pass after the first). `next` may be `prev` or `ref`.
using FillBlock = void (*)(const Block& prev, const Block& ref, Block& next, bool xor_next);

void fill_block_portable(const Block& prev, const Block& ref, Block& next, bool xor_next);

// The vector code, or nullptr where this processor or build has none.
FillBlock fill_block_avx2();

// The fastest code this processor runs.
FillBlock best_fill_block();

}  // namespace quillock::argon2id
