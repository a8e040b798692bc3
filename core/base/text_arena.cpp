#include "core/base/text_arena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "core/base/secret.h"

namespace quillock {
namespace detail {

// Every text is preceded by a pointer to the block it was carved from, or
// by nullptr when it came from the heap: its release needs nothing else.
struct TextBlock {
  // Texts not yet released; kHeld more while an arena still carves from it.
  std::atomic<std::size_t> live;
  std::size_t size;  // bytes after this header
  std::size_t used;

  std::byte* bytes() { return reinterpret_cast<std::byte*>(this + 1); }
};

}  // namespace detail

namespace {

using detail::TextBlock;

constexpr std::size_t kHeader = sizeof(TextBlock*);
constexpr std::size_t kHeld = std::size_t{1} << 62;
constexpr std::size_t kMinBlock = std::size_t{64} << 10;

thread_local TextArena* active_arena = nullptr;

TextBlock** header_of(void* text) {
  return reinterpret_cast<TextBlock**>(static_cast<std::byte*>(text) - kHeader);
}

// Every text in it was wiped as it was released; the rest is headers.
void free_block(TextBlock* block) {
  block->~TextBlock();
  std::free(block);
}

}  // namespace

namespace detail {

void* allocate_text(std::size_t size) {
  // More than a string may ever ask for; it also keeps the sums below exact.
  if (size > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  if (TextArena* arena = active_arena) {
    if (void* text = arena->take(size)) return text;
  }
  void* raw = std::malloc(kHeader + size);
  if (raw == nullptr) throw std::bad_alloc();
  *static_cast<TextBlock**>(raw) = nullptr;
  return static_cast<std::byte*>(raw) + kHeader;
}

void deallocate_text(void* text, std::size_t size) noexcept {
  wipe(text, size);
  TextBlock** header = header_of(text);
  TextBlock* block = *header;
  if (block == nullptr) {
    std::free(header);
  } else if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    free_block(block);
  }
}

}  // namespace detail

TextArena::TextArena(std::size_t expected_bytes) : block_size_(std::max(expected_bytes, kMinBlock)) {
  if (active_arena == nullptr) {
    active_arena = this;
    active_ = true;
  }
}

TextArena::~TextArena() {
  retire();
  if (active_) active_arena = nullptr;
}

void* TextArena::take(std::size_t size) {
  // Headers stay aligned for the pointer they hold.
  const std::size_t need = kHeader + (size + kHeader - 1) / kHeader * kHeader;
  if (block_ == nullptr || block_->size - block_->used < need) {
    retire();
    const std::size_t want = std::max(block_size_, need);
    void* raw = std::malloc(sizeof(TextBlock) + want);
    if (raw == nullptr) return nullptr;
    block_ = new (raw) TextBlock{{kHeld}, want, 0};
  }
  std::byte* at = block_->bytes() + block_->used;
  block_->used += need;
  ++taken_;
  *reinterpret_cast<TextBlock**>(at) = block_;
  return at + kHeader;
}

void TextArena::retire() {
  TextBlock* block = std::exchange(block_, nullptr);
  if (block == nullptr) return;
  // From now on the block's count is its texts alone (some may already be
  // released); when none is left, it goes now.
  const std::size_t delta = std::exchange(taken_, 0) - kHeld;  // modulo 2^64
  if (block->live.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) free_block(block);
}

}  // namespace quillock
