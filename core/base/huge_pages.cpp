#include "core/base/huge_pages.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/base/secret.h"

namespace quillock {
namespace {

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

bool read_huge_pages_enabled() {
  // open and read into the stack: a stdio stream would allocate its buffer
  // first, and a fresh process pays for every page it touches.
  const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char mode[128] = {};
  ssize_t n;
  while ((n = ::read(fd, mode, sizeof mode - 1)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  if (n <= 0) return false;
  mode[n] = '\0';
  // The chosen mode is in brackets: "always [madvise] never".
  return std::strstr(mode, "[always]") != nullptr || std::strstr(mode, "[madvise]") != nullptr;
}

// Set once, by keep_heap at the start of main, before any other thread.
bool heap_advised = false;
pthread_t heap_keeper;

}  // namespace

bool huge_pages_enabled() {
  static const bool enabled = read_huge_pages_enabled();
  return enabled;
}

void* map_huge(std::size_t size) {
  size = round_up(size, kHugePageSize);
  // Map one huge page more and cut the unaligned ends off, so the region
  // starts on a 2 MiB boundary and every page of it can be a huge one.
  const std::size_t mapped = size + kHugePageSize;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(start, kHugePageSize);
  if (aligned != start) ::munmap(raw, aligned - start);
  const std::size_t tail = start + mapped - (aligned + size);
  if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* region = reinterpret_cast<void*>(aligned);
  // Advice only: without it the region still works with small pages.
  (void)::madvise(region, size, MADV_HUGEPAGE);
  return region;
}

void unmap_huge(void* region, std::size_t size) {
  if (region == nullptr) return;
  // Only the bytes asked for can have been written.
  wipe(region, size);
  unmap_wiped_huge(region, size);
}

void unmap_wiped_huge(void* region, std::size_t size) {
  if (region != nullptr) ::munmap(region, round_up(size, kHugePageSize));
}

void keep_heap() {
  // Blocks below this size come from the heap, and freed memory at its top
  // stays mapped up to the same size: a vault of 100,000 records opens and
  // is released again within it. (Setting these also stops glibc from
  // adjusting them by itself.)
  constexpr int kKeptBytes = 256 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeptBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptBytes);
  if (!huge_pages_enabled()) return;
  // Grow the heap once and advise what it gained; freed, the block stays at
  // the top of the heap for later allocations to reuse. 192 MiB hold the
  // open of a vault of 100,000 records beside the one it replaces; only
  // what is touched takes memory.
  constexpr std::size_t kAdvisedBytes = std::size_t{192} << 20;
  // Only whole 2 MiB-aligned extents get huge pages, and the top of the heap
  // rarely starts on a boundary: up to 2 MiB of what is allocated first (the
  // vault file among it) would fault in 4 KiB at a time. A block larger than
  // any freed one comes from the top, so a probe shows where the top starts;
  // a pad block that is never touched nor freed then fills the way to the
  // next boundary, and the advised block starts right there. (malloc keeps
  // 16 bytes of bookkeeping before each block: a pad that much shorter than
  // the distance puts the next block on the boundary.) Should the layout
  // differ, the pad goes and the block is advised wherever it is.
  constexpr std::size_t kBookkeeping = 16;
  static void* kept_pad = nullptr;  // kept for the life of the process
  void* probe = std::malloc(kAdvisedBytes + kHugePageSize);
  if (probe == nullptr) return;
  const auto top = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  std::size_t gap = round_up(top, kHugePageSize) - top;
  if (gap < 4 * kBookkeeping) gap += kHugePageSize;
  kept_pad = std::malloc(gap - kBookkeeping);
  void* block = std::malloc(kAdvisedBytes);
  if (reinterpret_cast<std::uintptr_t>(kept_pad) != top ||
      reinterpret_cast<std::uintptr_t>(block) != top + gap) {
    std::free(kept_pad);
    kept_pad = nullptr;
  }
  if (block == nullptr) return;
  const auto start = round_up(reinterpret_cast<std::uintptr_t>(block), 4096);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + kAdvisedBytes) / 4096 * 4096;
  heap_keeper = ::pthread_self();
  heap_advised = ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0;
  std::free(block);
}

bool heap_on_huge_pages() { return heap_advised && ::pthread_equal(heap_keeper, ::pthread_self()) != 0; }

}  // namespace quillock
