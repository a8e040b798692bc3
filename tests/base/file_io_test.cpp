#include "core/base/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quillock {
namespace {

using test_support::TempDir;

std::vector<std::uint8_t> bytes_by_stream(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> as_vector(const FileBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The buffer is not zeroed before the read, so a wrong length would hand out
// whatever the memory held before. /proc files report a size of 0 and are
// read by growing the buffer as they go.
TEST(ReadWholeFileTest, KeepsExactlyTheBytesRead) {
  TempDir dir;
  std::string pattern(70'000, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7 + 1);
  std::vector<std::string> paths;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, pattern.size()}) {
    paths.push_back(dir.file("f" + std::to_string(size)));
    std::ofstream(paths.back(), std::ios::binary) << pattern.substr(0, size);
  }
  paths.push_back("/proc/self/cmdline");
  for (const std::string& path : paths) {
    auto bytes = read_whole_file(path);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(as_vector(*bytes), bytes_by_stream(path)) << path;
  }
}

// The limit holds whether the size is known before the read or only found
// while growing.
TEST(ReadWholeFileTest, RefusesMoreThanTheLimit) {
  TempDir dir;
  const std::string regular = dir.file("f");
  std::ofstream(regular, std::ios::binary) << std::string(100, 'x');
  const std::string unknown_size = "/proc/self/cmdline";
  for (const std::string& path : {regular, unknown_size}) {
    const std::size_t size = bytes_by_stream(path).size();
    ASSERT_GT(size, 1u);
    EXPECT_TRUE(read_whole_file(path, size)) << path;
    auto refused = read_whole_file(path, size - 1);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().os_error(), EFBIG) << path;
  }
}

}  // namespace
}  // namespace quillock
