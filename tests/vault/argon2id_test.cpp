/*
 * Checks this code's Argon2id against libargon2 and libsodium across passwords, salt lengths,
 * memory sizes, passes, lane counts, secrets and associated data. Each check runs once per
 * block-filling routine the processor supports. The portable routine always runs, and AVX2 runs
 * when fill_block_avx2 returns one. Further tests check that the caller's working memory is zeroed
 * before return and that bad costs, short tags and wrongly sized memory are refused.
 */
#include "core/vault/argon2id.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/byte_view.h"
#include "tests/support/vault_builder.h"

namespace quillock::argon2id {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test_support::hex;

struct Code {
  const char* name;
  FillBlock fill;
};

// Both block codes where this processor runs both.
std::vector<Code> codes() {
  std::vector<Code> all{{"portable", fill_block_portable}};
  // The AVX2 routine is added only when runtime detection returns a function, so machines without
  // it test the portable code alone.
  if (fill_block_avx2() != nullptr) all.push_back({"avx2", fill_block_avx2()});
  return all;
}

Bytes ours(const Inputs& in, const Cost& cost, std::size_t tag_size, FillBlock fill) {
  Bytes tag(tag_size);
  // A failed hash fails the test, but the zero-filled tag is still returned so the comparison also
  // reports.
  EXPECT_TRUE(hash(in, cost, tag, fill));
  return tag;
}

Bytes libargon2(const Inputs& in, const Cost& cost, std::size_t tag_size) {
  Bytes tag(tag_size);
  // libargon2 reads its inputs only; the casts satisfy its C interface.
  static std::uint8_t none = 0;
  auto ptr = [](std::span<const std::uint8_t> s) {
    // An empty span may hold a null data pointer, so a static zero byte stands in; libargon2 then
    // receives a non-null pointer with length 0.
    return s.empty() ? &none : const_cast<std::uint8_t*>(s.data());
  };
  argon2_context ctx{};
  ctx.out = tag.data();
  ctx.outlen = static_cast<std::uint32_t>(tag.size());
  ctx.pwd = ptr(in.password);
  ctx.pwdlen = static_cast<std::uint32_t>(in.password.size());
  ctx.salt = ptr(in.salt);
  ctx.saltlen = static_cast<std::uint32_t>(in.salt.size());
  // The secret and associated data stay null when empty, each with length 0.
  ctx.secret = in.secret.empty() ? nullptr : ptr(in.secret);
  ctx.secretlen = static_cast<std::uint32_t>(in.secret.size());
  ctx.ad = in.associated_data.empty() ? nullptr : ptr(in.associated_data);
  ctx.adlen = static_cast<std::uint32_t>(in.associated_data.size());
  ctx.t_cost = cost.passes;
  ctx.m_cost = cost.memory_kib;
  ctx.lanes = cost.lanes;
  // libargon2 computes the lanes on parallel threads, which the lanes test compares with this
  // code's results.
  ctx.threads = cost.lanes;
  ctx.version = ARGON2_VERSION_13;
  EXPECT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  return tag;
}

Bytes libsodium(const Inputs& in, const Cost& cost, std::size_t tag_size) {
  Bytes tag(tag_size);
  // sodium_init returns 0 on first use and 1 when already initialised, so both pass.
  EXPECT_GE(sodium_init(), 0);
  const char* password = in.password.empty() ? "" : reinterpret_cast<const char*>(in.password.data());
  // libsodium takes memory in bytes and always uses one lane: 19456 KiB becomes 19456 × 1024 =
  // 19,922,944 bytes.
  EXPECT_EQ(crypto_pwhash(tag.data(), tag.size(), password, in.password.size(), in.salt.data(), cost.passes,
                          std::size_t{cost.memory_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13),
            0);
  return tag;
}

std::string long_password() {
  std::string s;
  while (s.size() < 300) s += "密码 pass\xF0\x9F\x94\x91 ";
  return s;
}

// Passwords, salts of the lengths a vault may carry, memory down to the
// smallest and with a part that rounds away, one to three passes.
TEST(Argon2idTest, SameTagsAsBothLibraries) {
  const std::string longer = long_password();
  const Bytes salts[] = {
      Bytes(8, 0x5A),
      Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF},
      Bytes(32, 0xC3)};
  // Each cost is memory in KiB, passes, lanes. 8 KiB is the smallest memory for one lane. 13 KiB
  // rounds down to 12 blocks, a multiple of 4 × lanes, which the existing note calls the part that
  // rounds away.
  const Cost costs[] = {{8, 1, 1}, {13, 2, 1}, {64, 3, 1}, {1000, 1, 1}};
  for (std::string_view password :
       {std::string_view(), std::string_view("correct horse"), std::string_view(longer)}) {
    for (const Bytes& salt : salts) {
      for (const Cost& cost : costs) {
        const Inputs in{.password = byte_view(password), .salt = salt};
        const Bytes expected = libargon2(in, cost, 64);
        // libsodium takes only salts of crypto_pwhash_SALTBYTES (16) bytes, so the 8- and 32-byte
        // salts are checked against libargon2 alone.
        if (salt.size() == crypto_pwhash_SALTBYTES) {
          EXPECT_EQ(libsodium(in, cost, 64), expected);
        }
        for (const Code& code : codes()) {
          EXPECT_EQ(ours(in, cost, 64, code.fill), expected)
              << code.name << " password " << password.size() << " salt " << salt.size() << " m "
              << cost.memory_kib << " t " << cost.passes;
        }
      }
    }
  }
}

// The cost every vault uses, and more passes over the same memory.
TEST(Argon2idTest, SameTagsAtFullCost) {
  const Bytes salt(16, 0x11);
  // 19456 KiB is 19 MiB, once with one pass and once with two.
  for (const Cost& cost : {Cost{19456, 1, 1}, Cost{19456, 2, 1}}) {
    const Inputs in{.password = byte_view("bench master password"), .salt = salt};
    const Bytes expected = libsodium(in, cost, 64);
    for (const Code& code : codes()) EXPECT_EQ(ours(in, cost, 64, code.fill), expected) << code.name;
  }
}

// Lanes filled one after another give what threads side by side give, with
// a secret and associated data too; the last case is the published Argon2id
// test vector.
TEST(Argon2idTest, LanesSecretAndAssociatedData) {
  const Bytes password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
  const struct {
    Cost cost;
    std::size_t tag_size;
  } cases[] = {{{16, 1, 2}, 16}, {{50, 2, 3}, 100}, {{32, 3, 4}, 32}};
  const Inputs in{.password = password, .salt = salt, .secret = secret, .associated_data = ad};
  for (const auto& c : cases) {
    const Bytes expected = libargon2(in, c.cost, c.tag_size);
    for (const Code& code : codes()) {
      EXPECT_EQ(ours(in, c.cost, c.tag_size, code.fill), expected) << code.name << " lanes " << c.cost.lanes;
    }
  }
  for (const Code& code : codes()) {
    EXPECT_EQ(hex(ours(in, {32, 3, 4}, 32, code.fill)),
              "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659")
        << code.name;
  }
}

TEST(Argon2idTest, MemoryIsWipedBeforeReturn) {
  const Cost cost{64, 2, 2};
  // Two lanes over 64 KiB give 64 blocks, allocated by the caller so they can be inspected after
  // the hash returns.
  std::vector<Block> memory(block_count(cost));
  Bytes tag(32);
  ASSERT_TRUE(hash_in(memory, {.password = byte_view("pw"), .salt = Bytes(16, 9)}, cost, tag));
  // A non-zero tag shows the hash really ran, so the zeroed memory below is a wipe and not an
  // untouched buffer.
  EXPECT_NE(tag, Bytes(32, 0));
  EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](const Block& b) {
    return std::all_of(std::begin(b.words), std::end(b.words), [](std::uint64_t w) { return w == 0; });
  }));
}

TEST(Argon2idTest, RefusesWhatItCannotCompute) {
  const Bytes salt(16, 1);
  const Inputs in{.password = byte_view("pw"), .salt = salt};
  Bytes tag(64);
  // Each cost is refused and gives a block count of 0. 7 KiB is below 8 for one lane, 15 KiB is
  // below 2 × 8 for two lanes, and the last two have zero passes or zero lanes.
  for (const Cost& cost : {Cost{7, 1, 1}, Cost{15, 1, 2}, Cost{64, 0, 1}, Cost{64, 1, 0}}) {
    EXPECT_EQ(block_count(cost), 0u) << cost.memory_kib << " " << cost.passes << " " << cost.lanes;
    EXPECT_FALSE(hash(in, cost, tag));
  }
  Bytes short_tag(15);
  // A 15-byte tag is refused, while the 16-byte tag in the lanes test is accepted.
  EXPECT_FALSE(hash(in, {64, 1, 1}, short_tag));
  std::vector<Block> wrong_size(63);
  // This cost needs 64 blocks, so caller memory of 63 is refused.
  EXPECT_FALSE(hash_in(wrong_size, in, {64, 1, 1}, tag));
}

}  // namespace
}  // namespace quillock::argon2id
