#pragma once

#include <cstddef>

// Large memory advised for 2 MiB pages. On a virtual machine a 4 KiB page
// fault costs microseconds, and the key derivation alone touches 19 MiB:
// backed by 2 MiB pages the same memory takes ten faults instead of 4,864.
// Where the kernel offers no transparent huge pages ("never"), everything
// here falls back to ordinary pages and behaves as before.
namespace quillock {

inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// True when memory advised with MADV_HUGEPAGE gets huge pages: the kernel's
// transparent huge pages are "always" or "madvise". Read once.
bool huge_pages_enabled();

// At least `size` bytes of fresh zeroed memory, 2 MiB-aligned and advised for
// huge pages; nullptr when the system has none to give.
void* map_huge(std::size_t size);
// Wipes the region (it may have held secrets) and returns it to the system.
// `size` is the size given to map_huge.
void unmap_huge(void* region, std::size_t size);
// Returns the region to the system without a second pass over it: for a
// caller that has just wiped every byte of it.
void unmap_wiped_huge(void* region, std::size_t size);

// For the programs, which open whole vaults and free them again: keeps freed
// memory (up to 256 MiB) in the process instead of returning it to the system
// after each open, so later opens find it already mapped, and grows the heap
// once by 192 MiB advised for huge pages. Left to itself, malloc maps and
// unmaps every large block and trims the heap top after each open, and the
// next open faults it all in again, 4 KiB at a time. Call once, first thing
// in main; what held a secret is wiped before it is freed.
void keep_heap();

// True once keep_heap has advised its block, on the thread that called it
// (malloc gives other threads heaps of their own): large blocks then come
// from the heap on huge pages, and memory freed there is reused by what
// the thread allocates next instead of being faulted in afresh.
bool heap_on_huge_pages();

}  // namespace quillock
