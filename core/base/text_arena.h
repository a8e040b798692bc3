#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

// The texts of records. Opening a vault makes one text for nearly every
// member of every record, hundreds of thousands for a large vault; one
// malloc and one free each would cost as much as the vault's decryption.
// While a TextArena is alive on a thread, the texts made there are carved
// one after another from one block instead, and the block goes back to the
// system once its last text is released. Texts made elsewhere come from the
// heap. Either kind is released the same way, on any thread, and every
// buffer a text gives back is wiped first: when the text is released and
// when it grows into a larger one.
namespace quillock {
namespace detail {

struct TextBlock;
void* allocate_text(std::size_t size);
void deallocate_text(void* text, std::size_t size) noexcept;

}  // namespace detail

template <class T>
struct TextAllocator {
  static_assert(sizeof(T) == 1, "for texts only");
  using value_type = T;
  using is_always_equal = std::true_type;

  TextAllocator() = default;
  template <class U>
  TextAllocator(const TextAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(detail::allocate_text(n)); }
  void deallocate(T* p, std::size_t n) noexcept { detail::deallocate_text(p, n); }

  friend bool operator==(TextAllocator, TextAllocator) noexcept { return true; }
};

using Text = std::basic_string<char, std::char_traits<char>, TextAllocator<char>>;

// True when the text is short enough to be kept inside the Text object
// itself, where its allocator never sees it: its owner wipes it.
inline bool stored_inline(const Text& text) {
  const auto* at = reinterpret_cast<const char*>(&text);
  return text.data() >= at && text.data() < at + sizeof(Text);
}

// Makes the texts allocated on this thread, while it lives, come from
// blocks of its own. `expected_bytes` sizes the first block: the length of
// the JSON the texts are read from bounds what they hold. Arenas do not
// nest: an inner one is inert.
class TextArena {
 public:
  explicit TextArena(std::size_t expected_bytes);
  ~TextArena();
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

 private:
  friend void* detail::allocate_text(std::size_t size);

  // Room for `size` bytes (at most half the address space) from the
  // current block or a new one; nullptr when no block can be had (the
  // caller then uses the heap).
  void* take(std::size_t size);
  // Hands the block over to its texts: the last one released frees it.
  void retire();

  std::size_t block_size_;
  detail::TextBlock* block_ = nullptr;
  std::size_t taken_ = 0;  // texts carved from block_
  bool active_ = false;
};

}  // namespace quillock
