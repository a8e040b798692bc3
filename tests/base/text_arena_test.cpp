#include "core/base/text_arena.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Memory faults in the arena's bookkeeping (a block freed while a text still
// lives in it, a block never freed) show up in the sanitized build.
namespace quillock {
namespace {

std::string sample(std::size_t i) {
  // Empty, short (kept inside the text itself), block-sized and everything
  // between, so that several blocks fill up.
  const std::size_t size = i % 97 == 0 ? 70'000 : i % 13;
  return std::string(size + i % 50, static_cast<char>('a' + i % 26));
}

TEST(TextArenaTest, TextsOutliveTheArenaAndReleaseInAnyOrder) {
  std::vector<Text> texts;
  {
    TextArena arena(1024);
    for (std::size_t i = 0; i < 3000; ++i) texts.emplace_back(sample(i));
    // Released while the arena still carves from the same block.
    for (std::size_t i = 0; i < texts.size(); i += 3) texts[i] = Text();
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i % 3 == 0) {
      EXPECT_TRUE(texts[i].empty());
    } else {
      ASSERT_EQ(std::string_view(texts[i]), sample(i)) << i;
    }
  }
  // Growing a text moves it out of its block onto the heap.
  for (std::size_t i = 1; i < texts.size(); i += 3) texts[i].append(200, 'z');
  for (std::size_t i = 1; i < texts.size(); i += 3) {
    ASSERT_EQ(std::string_view(texts[i]), sample(i) + std::string(200, 'z')) << i;
  }
  // Released back to front, then the rest front to back.
  for (std::size_t i = texts.size(); i-- > 0;) {
    if (i % 2 == 0) texts[i] = Text();
  }
  texts.clear();
}

TEST(TextArenaTest, ABlockWhoseTextsAreAllGoneGoesWithTheArena) {
  TextArena arena(0);
  for (std::size_t i = 0; i < 100; ++i) {
    const Text made(sample(i));
    EXPECT_EQ(std::string_view(made), sample(i));
  }
}

// A released text, and the old buffer of one that grew, are wiped in the
// block, which another text keeps alive so that its bytes can be looked at.
TEST(TextArenaTest, BuffersGivenBackAreWiped) {
  const std::string secret(40, 's');
  const auto wiped = [&](const char* at) {
    return std::string_view(at, secret.size()) == std::string(secret.size(), '\0');
  };
  TextArena arena(0);
  const Text keeps_block_alive(secret);
  std::optional<Text> released(secret);
  Text grown(secret);
  const char* released_at = released->data();
  const char* grown_at = grown.data();
  released.reset();
  grown.append(100, 'g');
  EXPECT_TRUE(wiped(released_at));
  EXPECT_TRUE(wiped(grown_at));
  EXPECT_EQ(std::string_view(grown), secret + std::string(100, 'g'));
}

TEST(TextArenaTest, TextsMadeOutsideAnArenaAndCopiesWork) {
  Text outside(sample(5));
  Text copy;
  {
    TextArena arena(0);
    Text inside(sample(7));
    copy = inside;                // made in the arena too
    outside = std::move(inside);  // the arena's text now lives on in `outside`
  }
  Text heap_copy = copy;  // made after the arena: from the heap
  EXPECT_EQ(std::string_view(outside), sample(7));
  EXPECT_EQ(copy, heap_copy);
}

TEST(TextArenaTest, AnInnerArenaLeavesTheOuterOneInCharge) {
  std::vector<Text> texts;
  {
    TextArena outer(0);
    {
      TextArena inner(0);
      texts.emplace_back(sample(20));
    }
    texts.emplace_back(sample(21));
  }
  texts.emplace_back(sample(22));
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(std::string_view(texts[i]), sample(20 + i));
}

TEST(TextArenaTest, TextsOfOneBlockAreReleasedOnSeveralThreads) {
  constexpr std::size_t kThreads = 4;
  std::vector<std::vector<Text>> shares(kThreads);
  std::vector<std::thread> threads;
  {
    TextArena arena(1 << 20);
    for (std::size_t i = 0; i < 20'000; ++i) shares[i % kThreads].emplace_back(sample(i));
    // Some threads release while the arena still holds the block.
    for (std::size_t t = 0; t < kThreads / 2; ++t)
      threads.emplace_back([&share = shares[t]] { share.clear(); });
  }
  for (std::size_t t = kThreads / 2; t < kThreads; ++t) {
    threads.emplace_back([&share = shares[t]] { share.clear(); });
  }
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace quillock
