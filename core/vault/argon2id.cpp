#include "core/vault/argon2id.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/base/huge_pages.h"
#include "core/base/secret.h"

namespace quillock::argon2id {
namespace {

constexpr std::uint32_t kVersion = 0x13;
constexpr std::uint32_t kType = 2;  // Argon2id
constexpr std::size_t kSlices = 4;
constexpr std::size_t kHashBytes = 64;
constexpr std::size_t kMinTagBytes = crypto_generichash_blake2b_BYTES_MIN;
constexpr std::uint32_t kMaxLanes = 0xFFFFFF;
static_assert(kMinTagBytes == 16);

bool fits32(std::size_t n) { return n <= std::numeric_limits<std::uint32_t>::max(); }

void put32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Blocks are little-endian words, whatever the processor.
void load_block(Block& block, const std::uint8_t* bytes) {
  for (std::size_t k = 0; k < kBlockWords; ++k) {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | bytes[8 * k + static_cast<std::size_t>(i)];
    block.words[k] = w;
  }
}

void store_block(std::uint8_t* bytes, const Block& block) {
  for (std::size_t k = 0; k < kBlockWords; ++k) {
    for (std::size_t i = 0; i < 8; ++i)
      bytes[8 * k + i] = static_cast<std::uint8_t>(block.words[k] >> (8 * i));
  }
}

// BLAKE2b of `out.size()` (16-64) bytes; its state is wiped when done.
class Blake2b {
 public:
  explicit Blake2b(std::size_t out_size) : size_(out_size) {
    (void)crypto_generichash_blake2b_init(&state_, nullptr, 0, out_size);
  }
  ~Blake2b() { wipe(&state_, sizeof state_); }
  Blake2b(const Blake2b&) = delete;
  Blake2b& operator=(const Blake2b&) = delete;

  void add(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;  // an empty view may have no buffer
    (void)crypto_generichash_blake2b_update(&state_, bytes.data(), bytes.size());
  }
  void add32(std::uint32_t v) {
    std::uint8_t le[4];
    put32(le, v);
    add(le);
  }
  // Length, then the bytes.
  void add_sized(std::span<const std::uint8_t> bytes) {
    add32(static_cast<std::uint32_t>(bytes.size()));
    add(bytes);
  }
  void finish(std::uint8_t* out) { (void)crypto_generichash_blake2b_final(&state_, out, size_); }

 private:
  crypto_generichash_blake2b_state state_;
  std::size_t size_;
};

// The variable-length hash H': BLAKE2b up to 64 bytes; longer outputs
// chain 64-byte hashes and keep the first half of each, the last whole.
void hash_long(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  const std::size_t size = out.size();
  if (size <= kHashBytes) {
    Blake2b h(size);
    h.add32(static_cast<std::uint32_t>(size));
    h.add(in);
    h.finish(out.data());
    return;
  }
  std::uint8_t v[kHashBytes];
  {
    Blake2b h(kHashBytes);
    h.add32(static_cast<std::uint32_t>(size));
    h.add(in);
    h.finish(v);
  }
  std::memcpy(out.data(), v, kHashBytes / 2);
  std::size_t done = kHashBytes / 2;
  while (size - done > kHashBytes) {
    Blake2b h(kHashBytes);
    h.add(v);
    h.finish(v);
    std::memcpy(out.data() + done, v, kHashBytes / 2);
    done += kHashBytes / 2;
  }
  Blake2b h(size - done);
  h.add(v);
  h.finish(out.data() + done);
  wipe(v, sizeof v);
}

struct Layout {
  std::size_t lanes;
  std::size_t lane_blocks;
  std::size_t segment_blocks;
};

// Where the block at `index` of a segment takes its reference from, within
// the reference lane: a position among the blocks already final, skewed
// towards the most recent.
std::size_t reference_index(const Layout& at, std::size_t pass, std::size_t slice, std::size_t index,
                            std::uint64_t random32, bool same_lane) {
  // In this lane: every block before this one, back to where the area
  // starts. In another lane: its finished segments only, and without their
  // last block when this block is the first of its segment.
  std::uint64_t area;
  const std::uint64_t before = pass == 0 ? slice * at.segment_blocks : at.lane_blocks - at.segment_blocks;
  if (same_lane) {
    area = before + index - 1;
  } else {
    area = before - (index == 0 ? 1 : 0);
  }
  const std::uint64_t skew = (random32 * random32) >> 32;
  const std::uint64_t relative = area - 1 - ((area * skew) >> 32);
  const std::uint64_t start = pass == 0 || slice == kSlices - 1 ? 0 : (slice + 1) * at.segment_blocks;
  return static_cast<std::size_t>((start + relative) % at.lane_blocks);
}

struct Filler {
  std::span<Block> memory;
  Layout at;
  std::uint64_t total_blocks;
  std::uint64_t passes;
  FillBlock fill;
  Block zero{};
  Block input{};
  Block addresses{};

  Block& block(std::size_t lane, std::size_t column) { return memory[lane * at.lane_blocks + column]; }

  // The first half of the first pass takes its references from a counter
  // run through the compression, not from the data: nothing of the
  // password shows in which blocks it reads.
  void next_addresses() {
    ++input.words[6];
    fill(zero, input, addresses, false);
    fill(zero, addresses, addresses, false);
  }

  void segment(std::size_t pass, std::size_t slice, std::size_t lane) {
    const bool independent = pass == 0 && slice < kSlices / 2;
    const std::size_t first = pass == 0 && slice == 0 ? 2 : 0;
    if (independent) {
      input = Block{};
      const std::uint64_t head[] = {pass, lane, slice, total_blocks, passes, kType};
      std::copy(std::begin(head), std::end(head), input.words);
      if (first != 0) next_addresses();
    }
    for (std::size_t i = first; i < at.segment_blocks; ++i) {
      const std::size_t column = slice * at.segment_blocks + i;
      const Block& prev = block(lane, column == 0 ? at.lane_blocks - 1 : column - 1);
      std::uint64_t random;
      if (independent) {
        if (i % kBlockWords == 0) next_addresses();
        random = addresses.words[i % kBlockWords];
      } else {
        random = prev.words[0];
      }
      const std::size_t ref_lane = pass == 0 && slice == 0 ? lane : (random >> 32) % at.lanes;
      const std::size_t ref = reference_index(at, pass, slice, i, random & 0xFFFFFFFFu, ref_lane == lane);
      fill(prev, block(ref_lane, ref), block(lane, column), pass != 0);
    }
  }
};

}  // namespace

std::size_t block_count(const Cost& cost) {
  if (cost.lanes == 0 || cost.lanes > kMaxLanes || cost.passes == 0) return 0;
  const std::uint64_t per_round = std::uint64_t{kSlices} * cost.lanes;
  if (cost.memory_kib < 2 * per_round) return 0;
  return static_cast<std::size_t>(cost.memory_kib / per_round * per_round);
}

bool hash_in(std::span<Block> memory, const Inputs& inputs, const Cost& cost, std::span<std::uint8_t> tag,
             FillBlock fill) {
  const std::size_t blocks = block_count(cost);
  if (blocks == 0 || memory.size() != blocks || tag.size() < kMinTagBytes || !fits32(tag.size()) ||
      !fits32(inputs.password.size()) || !fits32(inputs.salt.size()) || !fits32(inputs.secret.size()) ||
      !fits32(inputs.associated_data.size()) || sodium_init() < 0) {
    return false;
  }
  // H0, followed by room for the block number and lane of a lane's first blocks.
  std::uint8_t seed[kHashBytes + 8];
  {
    Blake2b h(kHashBytes);
    for (std::uint32_t v : {cost.lanes, static_cast<std::uint32_t>(tag.size()), cost.memory_kib, cost.passes,
                            kVersion, kType}) {
      h.add32(v);
    }
    h.add_sized(inputs.password);
    h.add_sized(inputs.salt);
    h.add_sized(inputs.secret);
    h.add_sized(inputs.associated_data);
    h.finish(seed);
  }
  Filler f{
      memory, {cost.lanes, blocks / cost.lanes, blocks / cost.lanes / kSlices}, blocks, cost.passes, fill};
  std::uint8_t bytes[sizeof(Block)];
  for (std::uint32_t lane = 0; lane < cost.lanes; ++lane) {
    for (std::uint32_t column = 0; column < 2; ++column) {
      put32(seed + kHashBytes, column);
      put32(seed + kHashBytes + 4, lane);
      hash_long(bytes, seed);
      load_block(f.block(lane, column), bytes);
    }
  }
  // Slices are the points where lanes meet: a segment reads other lanes
  // only in slices already done, so lanes in turn give what lanes side by
  // side would.
  for (std::size_t pass = 0; pass < cost.passes; ++pass) {
    for (std::size_t slice = 0; slice < kSlices; ++slice) {
      for (std::size_t lane = 0; lane < cost.lanes; ++lane) f.segment(pass, slice, lane);
    }
  }
  Block last = f.block(0, f.at.lane_blocks - 1);
  for (std::size_t lane = 1; lane < cost.lanes; ++lane) {
    const Block& end = f.block(lane, f.at.lane_blocks - 1);
    for (std::size_t k = 0; k < kBlockWords; ++k) last.words[k] ^= end.words[k];
  }
  store_block(bytes, last);
  hash_long(tag, bytes);

  wipe(memory.data(), memory.size_bytes());
  wipe(&last, sizeof last);
  wipe(bytes, sizeof bytes);
  wipe(seed, sizeof seed);
  return true;
}

bool hash(const Inputs& inputs, const Cost& cost, std::span<std::uint8_t> tag, FillBlock fill) {
  const std::size_t blocks = block_count(cost);
  if (blocks == 0) return false;
  const std::size_t size = blocks * sizeof(Block);
  // A heap kept on huge pages serves best: the parse that follows an
  // unlock reuses the wiped blocks instead of faulting in fresh memory.
  if (huge_pages_enabled() && !heap_on_huge_pages()) {
    if (void* region = map_huge(size)) {
      const bool done = hash_in(std::span(static_cast<Block*>(region), blocks), inputs, cost, tag, fill);
      unmap_wiped_huge(region, size);
      return done;
    }
  }
  // malloc, aligned here: glibc's aligned_alloc of a block this large
  // leaves a piece behind that keeps the freed block from the next request,
  // so every derivation took fresh memory further up the heap, faulted in
  // anew (and past the advised part of the heap, 4 KiB at a time).
  void* heap = std::malloc(size + alignof(Block) - 1);
  if (heap == nullptr) return false;
  const auto at = (reinterpret_cast<std::uintptr_t>(heap) + alignof(Block) - 1) & ~(alignof(Block) - 1);
  const bool done = hash_in(std::span(reinterpret_cast<Block*>(at), blocks), inputs, cost, tag, fill);
  std::free(heap);
  return done;
}

}  // namespace quillock::argon2id
