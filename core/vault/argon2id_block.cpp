#include "core/vault/argon2id_block.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quillock::argon2id {
namespace {

// Inlined whole, so that the word positions below become constants.
#define QUILLOCK_INLINE inline __attribute__((always_inline))

// BLAKE2b's round without message words, its additions replaced by
// x + y + 2 * lo32(x) * lo32(y) so that every step costs a multiplication.
QUILLOCK_INLINE std::uint64_t mul_add(std::uint64_t x, std::uint64_t y) {
  return x + y + 2 * (x & 0xFFFFFFFFu) * (y & 0xFFFFFFFFu);
}

QUILLOCK_INLINE std::uint64_t rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

QUILLOCK_INLINE void mix(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d) {
  a = mul_add(a, b);
  d = rotr(d ^ a, 32);
  c = mul_add(c, d);
  b = rotr(b ^ c, 24);
  a = mul_add(a, b);
  d = rotr(d ^ a, 16);
  c = mul_add(c, d);
  b = rotr(b ^ c, 63);
}

// One round over sixteen words of the block, word k at w[at(k)]: the
// columns of the 4x4 matrix, then its diagonals.
template <class At>
QUILLOCK_INLINE void permute(std::uint64_t* w, At at) {
  // Copied out and back: words in a local array can live in registers.
  std::uint64_t v[16];
  for (std::size_t k = 0; k < 16; ++k) v[k] = w[at(k)];
  mix(v[0], v[4], v[8], v[12]);
  mix(v[1], v[5], v[9], v[13]);
  mix(v[2], v[6], v[10], v[14]);
  mix(v[3], v[7], v[11], v[15]);
  mix(v[0], v[5], v[10], v[15]);
  mix(v[1], v[6], v[11], v[12]);
  mix(v[2], v[7], v[8], v[13]);
  mix(v[3], v[4], v[9], v[14]);
  for (std::size_t k = 0; k < 16; ++k) w[at(k)] = v[k];
}

}  // namespace

void fill_block_portable(const Block& prev, const Block& ref, Block& next, bool xor_next) {
  Block r;
  Block keep;
  for (std::size_t k = 0; k < kBlockWords; ++k) r.words[k] = prev.words[k] ^ ref.words[k];
  for (std::size_t k = 0; k < kBlockWords; ++k) keep.words[k] = r.words[k] ^ (xor_next ? next.words[k] : 0);
  // The block is an 8x8 matrix of 16-byte cells: first each row of eight
  // cells (sixteen consecutive words), then each column.
  for (std::size_t i = 0; i < 8; ++i) permute(r.words, [i](std::size_t k) { return 16 * i + k; });
  for (std::size_t i = 0; i < 8; ++i) {
    permute(r.words, [i](std::size_t k) { return 2 * i + 16 * (k / 2) + k % 2; });
  }
  for (std::size_t k = 0; k < kBlockWords; ++k) next.words[k] = keep.words[k] ^ r.words[k];
}

#if defined(__x86_64__)
namespace {

#define QUILLOCK_AVX2 __attribute__((target("avx2")))

QUILLOCK_AVX2 QUILLOCK_INLINE __m256i mul_add(__m256i x, __m256i y) {
  const __m256i m = _mm256_mul_epu32(x, y);  // lo32 * lo32 in each 64-bit lane
  return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(m, m));
}

// Rotations by whole bytes are byte shuffles within each 64-bit lane.
QUILLOCK_AVX2 QUILLOCK_INLINE __m256i rotr32(__m256i x) {
  return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}
QUILLOCK_AVX2 QUILLOCK_INLINE __m256i rotr24(__m256i x) {
  const __m256i order = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4, 5, 6, 7,
                                         0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(x, order);
}
QUILLOCK_AVX2 QUILLOCK_INLINE __m256i rotr16(__m256i x) {
  const __m256i order = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3, 4, 5, 6,
                                         7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(x, order);
}
QUILLOCK_AVX2 QUILLOCK_INLINE __m256i rotr63(__m256i x) {
  return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// mix() on four columns at once: a, b, c and d each hold one word of four
// columns.
QUILLOCK_AVX2 QUILLOCK_INLINE void mix4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  a = mul_add(a, b);
  d = rotr32(_mm256_xor_si256(d, a));
  c = mul_add(c, d);
  b = rotr24(_mm256_xor_si256(b, c));
  a = mul_add(a, b);
  d = rotr16(_mm256_xor_si256(d, a));
  c = mul_add(c, d);
  b = rotr63(_mm256_xor_si256(b, c));
}

// The round of the portable code on a = words 0-3, b = 4-7, c = 8-11 and
// d = 12-15 of its sixteen: the diagonals become columns by rotating b, c
// and d by one, two and three words.
QUILLOCK_AVX2 QUILLOCK_INLINE void round4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  mix4(a, b, c, d);
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
  mix4(a, b, c, d);
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

// The column rounds' sixteen words are two-word cells spread over eight
// registers; registers h, h+4, ..., h+28 hold the cells of columns 2h (low
// halves) and 2h+1 (high halves). Regrouping the halves gives each column
// its four registers.
QUILLOCK_AVX2 QUILLOCK_INLINE void column_pair(__m256i* r, std::size_t h) {
  __m256i lo[4];
  __m256i hi[4];
  for (std::size_t j = 0; j < 4; ++j) {
    lo[j] = _mm256_permute2x128_si256(r[h + 8 * j], r[h + 8 * j + 4], 0x20);
    hi[j] = _mm256_permute2x128_si256(r[h + 8 * j], r[h + 8 * j + 4], 0x31);
  }
  round4(lo[0], lo[1], lo[2], lo[3]);
  round4(hi[0], hi[1], hi[2], hi[3]);
  for (std::size_t j = 0; j < 4; ++j) {
    r[h + 8 * j] = _mm256_permute2x128_si256(lo[j], hi[j], 0x20);
    r[h + 8 * j + 4] = _mm256_permute2x128_si256(lo[j], hi[j], 0x31);
  }
}

QUILLOCK_AVX2 void fill_block_vector(const Block& prev, const Block& ref, Block& next, bool xor_next) {
  constexpr std::size_t kRegs = kBlockWords / 4;
  const auto* p = reinterpret_cast<const __m256i*>(prev.words);
  const auto* q = reinterpret_cast<const __m256i*>(ref.words);
  auto* out = reinterpret_cast<__m256i*>(next.words);
  __m256i r[kRegs];
  __m256i keep[kRegs];
  for (std::size_t k = 0; k < kRegs; ++k) {
    r[k] = _mm256_xor_si256(_mm256_load_si256(p + k), _mm256_load_si256(q + k));
    keep[k] = xor_next ? _mm256_xor_si256(r[k], _mm256_load_si256(out + k)) : r[k];
  }
  for (std::size_t i = 0; i < 8; ++i) round4(r[4 * i], r[4 * i + 1], r[4 * i + 2], r[4 * i + 3]);
  for (std::size_t h = 0; h < 4; ++h) column_pair(r, h);
  for (std::size_t k = 0; k < kRegs; ++k) _mm256_store_si256(out + k, _mm256_xor_si256(keep[k], r[k]));
}

}  // namespace

FillBlock fill_block_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available ? fill_block_vector : nullptr;
}
#else
FillBlock fill_block_avx2() { return nullptr; }
#endif

FillBlock best_fill_block() {
  const FillBlock vector = fill_block_avx2();
  return vector != nullptr ? vector : fill_block_portable;
}

}  // namespace quillock::argon2id
