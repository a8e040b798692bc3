#include "core/base/huge_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace quillock {
namespace {

// Whatever the kernel's huge-page mode, the region is usable, aligned for
// huge pages and zeroed.
TEST(HugePagesTest, RegionIsAlignedZeroedAndWritable) {
  for (const std::size_t size : {std::size_t{1}, kHugePageSize, std::size_t{19456} * 1024}) {
    auto* region = static_cast<std::uint8_t*>(map_huge(size));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region) % kHugePageSize, 0u);
    const std::span bytes(region, size);
    EXPECT_TRUE(std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; }));
    std::memset(region, 0xA5, size);
    unmap_huge(region, size);
  }
  unmap_huge(nullptr, 0);  // a failed allocation is released like any other
}

}  // namespace
}  // namespace quillock
