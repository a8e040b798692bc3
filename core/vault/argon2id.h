#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/vault/argon2id_block.h"

// Argon2id, version 0x13: BLAKE2b from libsodium for the hashes around the
// memory, our own block code for the memory itself. libsodium's own
// Argon2id maps its memory itself, on small pages that cost a fault each in
// a fresh process; libargon2 lets us place the memory but has only portable
// code. Here the caller's memory (huge pages where there are any) meets
// vector code.
namespace quillock::argon2id {

struct Cost {
  std::uint32_t memory_kib = 0;  // at least 8 per lane
  std::uint32_t passes = 0;      // at least 1
  std::uint32_t lanes = 0;       // at least 1; filled one after another, on this thread
};

struct Inputs {
  std::span<const std::uint8_t> password = {};
  std::span<const std::uint8_t> salt = {};
  std::span<const std::uint8_t> secret = {};
  std::span<const std::uint8_t> associated_data = {};
};

// The blocks a cost fills: memory_kib rounded down to a multiple of
// 4 * lanes; 0 for a cost outside the bounds above.
std::size_t block_count(const Cost& cost);

// Writes the tag of `inputs` (tag.size() bytes, 16 or more) into `tag`,
// using `memory` (exactly block_count(cost) blocks) and the block code
// `fill`. Every block is wiped before this returns. False, with nothing
// computed, for a cost outside the bounds, a tag under 16 bytes, an input
// of 4 GiB or more, or memory of another size.
[[nodiscard]] bool hash_in(std::span<Block> memory, const Inputs& inputs, const Cost& cost,
                           std::span<std::uint8_t> tag, FillBlock fill = best_fill_block());

// The same in memory of its own: 2 MiB pages where the system offers them,
// ordinary heap memory otherwise. Wiped before it is released. False also
// when no memory is to be had.
[[nodiscard]] bool hash(const Inputs& inputs, const Cost& cost, std::span<std::uint8_t> tag,
                        FillBlock fill = best_fill_block());

}  // namespace quillock::argon2id
