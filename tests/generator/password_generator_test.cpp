#include "core/generator/password_generator.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillock {
namespace {

// Hands out the given 32-bit draws in order.
class SequenceRandom final : public RandomSource {
 public:
  explicit SequenceRandom(std::vector<std::uint32_t> draws) : draws_(std::move(draws)) {}
  void fill(std::span<std::uint8_t> out) override {
    ASSERT_EQ(out.size(), 4u);
    ASSERT_LT(next_, draws_.size()) << "more draws than expected";
    const std::uint32_t v = draws_[next_++];
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  bool all_used() const { return next_ == draws_.size(); }

 private:
  std::vector<std::uint32_t> draws_;
  std::size_t next_ = 0;
};

// A reproducible stream, so that the statistical tests cannot flake.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(engine_());
  }

 private:
  std::mt19937_64 engine_;
};

std::string generate(const PasswordOptions& options, RandomSource& random) {
  Result<SecretString> password = generate_password(options, random);
  EXPECT_TRUE(password.has_value());
  return password ? password->str() : std::string();
}

std::string failure(const PasswordOptions& options) {
  Result<SecretString> password = generate_password(options);
  EXPECT_FALSE(password.has_value());
  return password ? std::string() : error_message(password.error());
}

TEST(UniformBelowTest, RedrawsTheIncompleteTopBlock) {
  // 2^32 mod 26 = 22: the 22 highest draws would favour small results.
  SequenceRandom random({0xFFFFFFFF, 0xFFFFFFFF - 21, 0xFFFFFFFF - 22});
  EXPECT_EQ(uniform_below(random, 26), (0xFFFFFFFFu - 22) % 26);
  EXPECT_TRUE(random.all_used());

  // A bound that divides 2^32 takes every draw.
  SequenceRandom power_of_two({0xFFFFFFFF});
  EXPECT_EQ(uniform_below(power_of_two, 16), 15u);
}

TEST(PasswordGeneratorTest, DrawsInTheDocumentedOrder) {
  // Upper and digits only, length 5; the pool is A-Z then 0-9 (36).
  SequenceRandom random({
      28,          // upper: 28 % 26 = 2 -> C
      7,           // digit -> 7
      0xFFFFFFFF,  // pool draw rejected (2^32 mod 36 = 4), drawn again
      30,          // pool -> 4
      0,           // pool -> A
      35,          // pool -> 9        before shuffle: C74A9
      0,           // k=4, j=0         974AC
      3,           // k=3, j=3         974AC
      1,           // k=2, j=1         947AC
      0,           // k=1, j=0         497AC
  });
  PasswordOptions options{
      .length = 5, .use_upper = true, .use_lower = false, .use_digits = true, .use_symbols = false};
  EXPECT_EQ(generate(options, random), "497AC");
  EXPECT_TRUE(random.all_used());
}

TEST(PasswordGeneratorTest, RefusesBadLengthBeforeMissingClasses) {
  const PasswordOptions none{
      .length = 20, .use_upper = false, .use_lower = false, .use_digits = false, .use_symbols = false};
  for (std::uint64_t length : {0ull, 3ull, 129ull, 18446744073709551615ull}) {
    PasswordOptions options = none;
    options.length = length;
    EXPECT_EQ(failure(options), "长度须在 4-128 之间") << length;
    options.use_lower = true;
    EXPECT_EQ(failure(options), "长度须在 4-128 之间") << length;
  }
  EXPECT_EQ(failure(none), "至少选择一种字符类型");
}

TEST(PasswordGeneratorTest, LengthsAndClassesAsChosen) {
  SystemRandom random;
  const PasswordOptions cases[] = {
      {},
      {.length = 4},
      {.length = 128},
      {.length = 128, .use_upper = false, .use_lower = false, .use_digits = true, .use_symbols = false},
      {.length = 12, .use_symbols = false},
      {.length = 6, .use_upper = false, .use_digits = false},
  };
  for (const PasswordOptions& options : cases) {
    const std::array<std::pair<bool, std::string_view>, 4> sets = {{{options.use_upper, kUpperSet},
                                                                    {options.use_lower, kLowerSet},
                                                                    {options.use_digits, kDigitSet},
                                                                    {options.use_symbols, kSymbolSet}}};
    for (int run = 0; run < 50; ++run) {
      const std::string password = generate(options, random);
      ASSERT_EQ(password.size(), options.length);
      std::size_t counted = 0;
      for (const auto& [chosen, set] : sets) {
        const std::size_t in_set = std::count_if(password.begin(), password.end(), [&](char ch) {
          return set.find(ch) != std::string_view::npos;
        });
        counted += in_set;
        if (!chosen) {
          EXPECT_EQ(in_set, 0u) << password;
        } else if (options.length == 4) {
          EXPECT_EQ(in_set, 1u) << password;
        } else {
          EXPECT_GE(in_set, 1u) << password;
        }
      }
      EXPECT_EQ(counted, password.size()) << "character outside every set: " << password;
    }
  }
}

TEST(PasswordGeneratorTest, SymbolSetHoldsNoQuotesSlashesOrSpaces) {
  EXPECT_EQ(kSymbolSet.size(), 26u);
  EXPECT_EQ(kSymbolSet.find_first_of(" \"'\\/`~"), std::string_view::npos);
}

// Counts over many passwords from a fixed seed. Each character's expected
// count is its share of the mandatory pick of its class plus its share of
// the filler draws from the pool; a plain remainder of a byte (256 % 88 =
// 80) or a class left out would put the chi-square far beyond the bound.
TEST(PasswordGeneratorStatisticsTest, CharacterFrequenciesMatchTheDraws) {
  constexpr int kPasswords = 4000;
  constexpr std::size_t kLength = 64;
  SeededRandom random(20240607);
  const std::string pool =
      std::string(kUpperSet) + std::string(kLowerSet) + std::string(kDigitSet) + std::string(kSymbolSet);
  std::array<long, 256> counts{};
  for (int i = 0; i < kPasswords; ++i) {
    for (char c : generate({.length = kLength}, random)) ++counts[static_cast<unsigned char>(c)];
  }
  double chi_square = 0;
  for (char c : pool) {
    const std::size_t class_size = kUpperSet.find(c) != std::string_view::npos   ? 26
                                   : kLowerSet.find(c) != std::string_view::npos ? 26
                                   : kDigitSet.find(c) != std::string_view::npos ? 10
                                                                                 : 26;
    const double expected = kPasswords * (1.0 / class_size + double(kLength - 4) / pool.size());
    const double diff = counts[static_cast<unsigned char>(c)] - expected;
    chi_square += diff * diff / expected;
  }
  // 87 degrees of freedom: mean 87, standard deviation about 13.
  EXPECT_LT(chi_square, 200.0);
}

// Without the shuffle, position 0 would always hold the upper-case pick.
TEST(PasswordGeneratorStatisticsTest, MandatoryPicksLandInRandomPositions) {
  constexpr int kPasswords = 8000;
  SeededRandom random(7);
  std::array<std::array<int, 4>, 4> class_at{};  // [position][class]
  for (int i = 0; i < kPasswords; ++i) {
    const std::string p = generate({.length = 4}, random);
    for (int pos = 0; pos < 4; ++pos) {
      const char c = p[pos];
      const int cls = kUpperSet.find(c) != std::string_view::npos   ? 0
                      : kLowerSet.find(c) != std::string_view::npos ? 1
                      : kDigitSet.find(c) != std::string_view::npos ? 2
                                                                    : 3;
      ++class_at[pos][cls];
    }
  }
  for (int pos = 0; pos < 4; ++pos) {
    for (int cls = 0; cls < 4; ++cls) {
      EXPECT_NEAR(class_at[pos][cls], kPasswords / 4, kPasswords / 20) << pos << " " << cls;
    }
  }
}

}  // namespace
}  // namespace quillock
