/*
 * A strict JSON reader that walks one position index through a byte view and returns each result
 * or failure as an Expected, with a failure's line and column worked out from the input only when
 * it is built. Containers are read by begin_object or begin_array followed by repeated next_member
 * or next_element calls. These share `first_` to know whether a comma is due and `depth_` to
 * enforce the nesting limit. Strings pass through one scanner that skips plain runs a block at a
 * time and either decodes into a buffer or only validates. Numbers are sorted into unsigned,
 * signed or double. read_value builds a whole Value tree recursively, skip_value discards one, and
 * parse pairs read_value with finish.
 */
#include "core/json/reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text/unicode.h"

namespace quillock::json {

namespace {

// Every byte 0x01: times a byte value it copies that byte into all eight lanes of a word.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
// Every byte 0x80: masks the per-lane flag bit that special_mask leaves in each byte.
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Messages shared by several paths, so that the same condition reads the same wherever it is
// found.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

// The high bit of each of the eight bytes of `x` that ends a plain run
// inside a string: a control byte, a quote, a backslash or a byte of a
// multi-byte sequence. Bits above the lowest one may be spurious (borrows),
// the lowest one is exact.
inline std::uint64_t special_mask(std::uint64_t x) {
  // Subtracting 0x20 borrows into a lane's high bit only when the lane is below 0x20: 0x0a becomes
  // 0xea and is flagged, while 0x41 becomes 0x21 and is not. `& ~x` drops lanes whose own high bit
  // was already set; the `| x` below reports those.
  const std::uint64_t below_space = (x - kOnes * 0x20) & ~x;
  const std::uint64_t q = x ^ (kOnes * '"');
  const std::uint64_t bs = x ^ (kOnes * '\\');
  // q and bs are zero exactly in the lanes that hold a quote or a backslash, and `(v - 1) & ~v`
  // raises the high bit of a zero lane.
  const std::uint64_t quote = (q - kOnes) & ~q;
  const std::uint64_t backslash = (bs - kOnes) & ~bs;
  return (below_space | quote | backslash | x) & kHighs;
}

// The same test, one byte at a time, for the tail shorter than a word.
inline bool is_special(unsigned char b) { return b < 0x20 || b == '"' || b == '\\' || b >= 0x80; }

// The index of the first byte from `i` on that ends a plain run, or `n`.
inline std::size_t find_special(const char* p, std::size_t i, std::size_t n) {
  // countr_zero on a word loaded by memcpy finds the first byte in memory only when the low byte
  // comes first.
  static_assert(std::endian::native == std::endian::little);
#if defined(__SSE2__)
  // A signed compare with 0x20 catches control bytes and bytes >= 0x80 at once.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // Unaligned 16-byte loads for as long as a full block remains before `n`.
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_cmplt_epi8(x, space),
                                     _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
    // movemask sets bit k for byte i+k, so its lowest set bit is the first hit: m = 0b100 gives i
    // + 2.
    if (const int m = _mm_movemask_epi8(hit); m != 0)
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(m)));
    i += 16;
  }
#endif
  // Whatever is left after the SSE2 loop, or the whole range without SSE2, goes eight bytes at a
  // time; memcpy makes the load independent of alignment.
  while (i + 8 <= n) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    // The flag of lane k is bit 8k+7, so shifting by three gives k: lane 3's flag is bit 31, and
    // 31 >> 3 = 3.
    if (const std::uint64_t m = special_mask(x); m != 0) return i + (std::countr_zero(m) >> 3);
    i += 8;
  }
  while (i < n && !is_special(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

// The bytes from `i` to the closing quote (or the end), escapes counted as
// written: a bound of the decoded rest, which is never longer.
inline std::size_t escaped_rest(const char* p, std::size_t i, std::size_t n) {
  std::size_t k = i;
  while (k < n && p[k] != '"') k += p[k] == '\\' ? 2 : 1;
  // A backslash as the last byte makes k run to n + 1, so the count is clamped at the end.
  return (k < n ? k : n) - i;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the valid UTF-8 sequence that starts at p[0] (a byte >= 0x80),
// or 0 when it is not one: no overlong forms, no surrogates, nothing above
// U+10FFFF.
inline std::size_t utf8_length(const unsigned char* p, std::size_t avail) {
  // Lead bytes C0, C1, F5 to FF and lone continuation bytes fall through to 0. E0 and F0 demand a
  // raised second byte to refuse overlong forms. ED limits it to 80..9F, which keeps out
  // D800..DFFF. F4 limits it to 80..8F, which caps the result at U+10FFFF.
  const unsigned char b = p[0];
  // Checks the bound as well, so a sequence cut short by the end of input gives 0.
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xbf) {
    return k < avail && p[k] >= lo && p[k] <= hi;
  };
  if (b >= 0xc2 && b <= 0xdf) return cont(1) ? 2 : 0;
  if (b == 0xe0) return cont(1, 0xa0) && cont(2) ? 3 : 0;
  if ((b >= 0xe1 && b <= 0xec) || b == 0xee || b == 0xef) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xed) return cont(1, 0x80, 0x9f) && cont(2) ? 3 : 0;
  if (b == 0xf0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xf1 && b <= 0xf3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xf4) return cont(1, 0x80, 0x8f) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Encodes one code point no greater than 0x10FFFF. For example, U+00E9 takes the two-byte branch:
// 0xE9 >> 6 = 3 gives 0xC3, and 0xE9 & 0x3f = 0x29 gives 0xA9.
template <class S>
void append_utf8(S& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// For a number text that the double conversion found out of range: whether
// it is too large (true) rather than too close to zero. Only the sign of its
// decimal exponent matters, since out-of-range values are beyond 1e308 or
// below 1e-323.
bool too_large(std::string_view number) {
  // Takes only text that scan_number accepted. "0.001e-400" leaves magnitude at -2 (one step down
  // for each fraction zero before the 1) and exponent at -400, so -402 means too small. "123.4e5"
  // gives 3 + 5 = 8, too large.
  std::size_t i = number[0] == '-' ? 1 : 0;
  std::int64_t magnitude = 0;  // decimal exponent of the first significant digit, plus one
  bool seen_significant = false;
  for (; i < number.size() && is_digit(number[i]); ++i) {
    if (number[i] != '0') seen_significant = true;
    if (seen_significant) ++magnitude;
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      if (seen_significant) continue;
      if (number[i] != '0') {
        seen_significant = true;
      } else {
        --magnitude;
      }
    }
  }
  std::int64_t exponent = 0;
  // scan_number validated the syntax, so anything after the digits is the exponent mark.
  if (i < number.size()) {  // 'e' or 'E'
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      // Once the exponent reaches a billion, further digits are ignored; this keeps the
      // accumulation from overflowing on very long exponents.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

// Starts at byte 0 with no container open.
Reader::Reader(std::string_view bytes, std::size_t max_depth) : in_(bytes), max_depth_(max_depth) {}

// Line and column are found only when an error is built: counting line
// feeds up to the place costs nothing on the paths that succeed.
std::size_t Reader::line() const {
  std::size_t line = 1;
  // Only LF starts a line; a lone CR does not.
  for (std::size_t i = 0; i < pos_; ++i) line += in_[i] == '\n';
  return line;
}

std::size_t Reader::column() const {
  const std::size_t nl = in_.substr(0, pos_).rfind('\n');
  return nl == std::string_view::npos ? pos_ : pos_ - nl - 1;
}

Error Reader::error_at(std::size_t pos, std::string description) const {
  // Failures may be placed at pos_ + 1 or at the end, so the place is clamped to the input.
  if (pos > in_.size()) pos = in_.size();
  // A second reader over the same bytes computes line and column, so this reader's own position is
  // left untouched.
  Reader at(in_);
  at.pos_ = pos;
  return Error{std::move(description), at.line(), at.column()};
}

Error Reader::error(std::string description) const { return error_at(pos_, std::move(description)); }

// Builds the whole error; callers return it directly as the Expected's failure.
std::unexpected<Error> Reader::fail(std::size_t pos, std::string_view description) const {
  return std::unexpected(error_at(pos, std::string(description)));
}

inline void Reader::skip_whitespace() {
  // Compact text has none: one test for the common case.
  if (pos_ < in_.size() && static_cast<unsigned char>(in_[pos_]) > ' ') [[likely]]
    return;
  // Only the four JSON whitespace bytes are skipped; any other byte ends the loop and is left for
  // the caller to reject.
  while (pos_ < in_.size()) {
    const char c = in_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

template <bool kKeep, class S>
Expected<void> Reader::scan_string(S* out) {
  if constexpr (kKeep) out->clear();
  const char* p = in_.data();
  const std::size_t n = in_.size();
  std::size_t i = pos_ + 1;
  std::size_t run = i;  // start of the plain bytes not yet copied
  bool reserved = false;
  for (;;) {
    i = find_special(p, i, n);
    // find_special gives n when no special byte is left, so the string is unterminated.
    if (i >= n) return fail(n, kEofString);
    const auto b = static_cast<unsigned char>(p[i]);
    if (b == '"') {
      if constexpr (kKeep) out->append(p + run, i - run);
      // Leaves the reader just past the closing quote.
      pos_ = i + 1;
      return {};
    }
    if (b == '\\') {
      if constexpr (kKeep) {
        // A text with escapes is built in pieces; room for all of it up
        // front keeps the buffer from moving, which would leave a copy of
        // the text (a password, say) in released memory.
        if (!reserved) {
          // For the string "ab\ncd" with a backslash escape, the first backslash is at 3, the run
          // holds 2 bytes and escaped_rest counts 4 more, so 6 bytes are reserved for the 5
          // decoded ones.
          out->reserve(out->size() + (i - run) + escaped_rest(p, i, n));
          reserved = true;
        }
        out->append(p + run, i - run);
      }
      // A backslash as the last byte of the input.
      if (i + 1 >= n) return fail(n, kEofString);
      char decoded = 0;
      switch (p[i + 1]) {
        case '"':
          decoded = '"';
          break;
        case '\\':
          decoded = '\\';
          break;
        case '/':
          decoded = '/';
          break;
        case 'b':
          decoded = '\b';
          break;
        case 'f':
          decoded = '\f';
          break;
        case 'n':
          decoded = '\n';
          break;
        case 'r':
          decoded = '\r';
          break;
        case 't':
          decoded = '\t';
          break;
        case 'u':
          break;
        default:
          // Placed just after the unknown escape letter.
          return fail(i + 2, "invalid escape");
      }
      // A simple escape gives one byte; the next plain run starts after its two bytes.
      if (p[i + 1] != 'u') {
        if constexpr (kKeep) *out += decoded;
        i += 2;
        run = i;
        continue;
      }
      // Four hex digits at `at`, or an error.
      auto hex4 = [&](std::size_t at) -> Expected<std::uint32_t> {
        std::uint32_t cp = 0;
        for (std::size_t k = 0; k < 4; ++k) {
          if (at + k >= n) return fail(n, kEofString);
          const int h = text::hex_digit_value(p[at + k]);
          if (h < 0) return fail(at + k + 1, "invalid escape");
          cp = cp * 16 + static_cast<std::uint32_t>(h);
        }
        return cp;
      };
      auto cp = hex4(i + 2);
      if (!cp) return std::unexpected(std::move(cp.error()));
      i += 6;
      std::uint32_t code = *cp;
      // A low surrogate is only valid as the second half of a pair.
      if (code >= 0xdc00 && code <= 0xdfff) {
        return fail(i, "lone trailing surrogate in hex escape");
      }
      if (code >= 0xd800 && code <= 0xdbff) {
        if ((i < n && p[i] != '\\') || (i + 1 < n && p[i + 1] != 'u')) {
          return fail(i, "lone leading surrogate in hex escape");
        }
        if (i + 2 > n) return fail(n, kEofString);
        auto low = hex4(i + 2);
        if (!low) return std::unexpected(std::move(low.error()));
        i += 6;
        // The second escape must be a low surrogate; the error is placed after it.
        if (*low < 0xdc00 || *low > 0xdfff) {
          return fail(i, "lone leading surrogate in hex escape");
        }
        code = 0x10000 + ((code - 0xd800) << 10) + (*low - 0xdc00);
      }
      if constexpr (kKeep) append_utf8(*out, code);
      run = i;
      continue;
    }
    // Raw bytes below 0x20 must be escaped.
    if (b < 0x20) return fail(i + 1, kControlCharacter);
    if (b >= 0x80) {
      // A valid sequence stays in the plain run; `i` jumps over it so that its continuation bytes
      // are not tested again.
      const std::size_t len = utf8_length(reinterpret_cast<const unsigned char*>(p + i), n - i);
      if (len == 0) return fail(i + 1, "invalid unicode code point");
      i += len;
      continue;
    }
  }
}

// Requires pos_ at a minus sign or a digit. pos_ moves only once the whole syntax is accepted, so
// a failure leaves it at the number's start.
Expected<Reader::Number> Reader::scan_number() {
  const char* p = in_.data();
  const std::size_t n = in_.size();
  const std::size_t start = pos_;
  // A local index: a char load may read any object, the reader included,
  // so a member index would be stored back before every byte is read.
  std::size_t i = pos_;
  const bool negative = p[i] == '-';
  if (negative) ++i;

  // A digit must come next: after the sign, the point and the exponent mark.
  // (Both take the index as an argument: a lambda holding a reference to it
  // would keep it in memory.)
  auto no_digit = [p, n](std::size_t at) { return at >= n || !is_digit(p[at]); };
  // At the end of input the error is EOF; otherwise it is placed after the byte that should have
  // been a digit.
  auto digit_error = [this, n](std::size_t at) {
    return at >= n ? fail(n, kEofValue) : fail(at + 1, "invalid number");
  };
  if (no_digit(i)) [[unlikely]]
    return digit_error(i);

  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (p[i] == '0') {
    ++i;
    // A leading zero may not be followed by more digits: "01" is refused.
    if (i < n && is_digit(p[i])) return fail(i + 1, "invalid number");
  } else {
    // Nineteen digits always fit in 64 bits: only longer numbers need the
    // overflow test.
    const std::size_t unchecked_end = i + std::min<std::size_t>(19, n - i);
    for (; i < unchecked_end && is_digit(p[i]); ++i) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(p[i] - '0');
    }
    for (; i < n && is_digit(p[i]); ++i) {
      const auto digit = static_cast<std::uint64_t>(p[i] - '0');
      // Flags whenever magnitude * 10 + digit would exceed 2^64 - 1. 18446744073709551615 still
      // fits, but ...616 sets the flag. After that, magnitude is not used, because the number goes
      // through the double path.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
    }
  }
  bool is_float = false;
  if (i < n && p[i] == '.') {
    is_float = true;
    ++i;
    if (no_digit(i)) [[unlikely]]
      return digit_error(i);
    while (i < n && is_digit(p[i])) ++i;
  }
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    is_float = true;
    ++i;
    // The exponent may carry either sign, but a digit must follow it.
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    if (no_digit(i)) [[unlikely]]
      return digit_error(i);
    while (i < n && is_digit(p[i])) ++i;
  }

  // Commits the position before conversion, so range errors are placed after the number.
  pos_ = i;
  constexpr std::uint64_t kMinI64Magnitude = std::uint64_t{1} << 63;
  // Only integers that fit take these kinds: 0 to 2^64 - 1 as kUInt, and -1 down to -2^63 as kInt.
  // Larger integers, fractions and exponents become kFloat.
  if (!is_float && !overflow) {
    // "-0" is the integer zero: an integer has no negative zero.
    if (!negative || magnitude == 0) return Number{Kind::kUInt, 0, magnitude, 0};
    if (magnitude <= kMinI64Magnitude) {
      // -2^63 has no positive int64 to negate, so it is written out directly.
      const std::int64_t value = magnitude == kMinI64Magnitude ? std::numeric_limits<std::int64_t>::min()
                                                               : -static_cast<std::int64_t>(magnitude);
      return Number{Kind::kInt, value, 0, 0};
    }
  }
  double d = 0;
  const auto res = std::from_chars(p + start, p + pos_, d);
  // Values too large to represent are refused. Values too small become a zero that keeps the sign
  // of the text.
  if (res.ec == std::errc::result_out_of_range) {
    if (too_large(in_.substr(start, pos_ - start))) {
      return fail(pos_, "number out of range");
    }
    d = negative ? -0.0 : 0.0;
  }
  return Number{Kind::kFloat, 0, 0, d};
}

// Matches byte by byte, so pos_ advances over the matching prefix. "nul" at the end gives EOF;
// "nulx" gives an error placed after the x.
Expected<void> Reader::scan_literal(std::string_view literal) {
  for (char c : literal) {
    if (pos_ >= in_.size()) return fail(pos_, kEofValue);
    if (in_[pos_] != c) return fail(pos_ + 1, "expected ident");
    ++pos_;
  }
  return {};
}

// Consumes the bracket and places the limit error after it. With the default 127 levels, the 128th
// nested container fails. Setting `first_` lets the first member or element come without a comma.
Expected<void> Reader::enter_container() {
  ++pos_;
  if (++depth_ > max_depth_) return fail(pos_, "recursion limit exceeded");
  first_ = true;
  return {};
}

// Only the first byte is classified: "nope" reports kNull, and the mismatch appears only when the
// literal is read.
Expected<Reader::Token> Reader::peek() {
  skip_whitespace();
  if (pos_ >= in_.size()) return fail(pos_, kEofValue);
  switch (in_[pos_]) {
    case 'n':
      return Token::kNull;
    case 't':
    case 'f':
      return Token::kBool;
    case '"':
      return Token::kString;
    case '[':
      return Token::kArray;
    case '{':
      return Token::kObject;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Token::kNumber;
    default:
      return fail(pos_ + 1, "expected value");
  }
}

// Requires the caller to be inside begin_array with `elements_read` elements read. Any extra
// elements are skipped and counted, so [1,2,3,4] with 2 read reports a length of 4, and the error
// is placed after the closing bracket.
Expected<void> Reader::end_fixed_array(std::size_t elements_read) {
  auto more = next_element();
  if (!more) return std::unexpected(std::move(more.error()));
  std::size_t count = elements_read;
  while (*more) {
    if (auto s = skip_value(); !s) return s;
    ++count;
    more = next_element();
    if (!more) return std::unexpected(std::move(more.error()));
  }
  if (count == elements_read) return {};
  return std::unexpected(error(invalid_length(count, "fewer elements in array")));
}

// Scalars are consumed so that the error is placed after them. For a bracket, the position is not
// moved and the error names the place just after it. If the scalar itself fails to read, that
// syntax error is returned instead.
Error Reader::type_error(std::string_view expected) {
  auto token = peek();
  if (!token) return std::move(token.error());
  // Stays default for null, the same Value that read_value gives for null.
  Value found;
  switch (*token) {
    case Token::kArray:
      return error_at(pos_ + 1, invalid_type("sequence", expected));
    case Token::kObject:
      return error_at(pos_ + 1, invalid_type("map", expected));
    case Token::kNull:
      if (auto r = scan_literal("null"); !r) return std::move(r.error());
      break;
    case Token::kBool: {
      const bool b = in_[pos_] == 't';
      if (auto r = scan_literal(b ? "true" : "false"); !r) return std::move(r.error());
      found = Value(b);
      break;
    }
    case Token::kString: {
      std::string s;
      if (auto r = scan_string<true>(&s); !r) return std::move(r.error());
      found = Value(std::move(s));
      break;
    }
    case Token::kNumber: {
      auto number = scan_number();
      if (!number) return std::move(number.error());
      if (number->kind == Kind::kUInt) {
        found = Value(number->u);
      } else if (number->kind == Kind::kInt) {
        found = Value(number->i);
      } else {
        found = Value(number->d);
      }
      break;
    }
  }
  return error(invalid_type(describe(found), expected));
}

// Only `{` is accepted; anything else becomes a type error naming `expected`.
Expected<void> Reader::begin_object(std::string_view expected) {
  skip_whitespace();
  if (pos_ < in_.size() && in_[pos_] == '{') return enter_container();
  return std::unexpected(type_error(expected));
}

[[gnu::always_inline]] inline Expected<bool> Reader::member_start() {
  skip_whitespace();
  if (pos_ >= in_.size()) return fail(pos_, kEofObject);
  char c = in_[pos_];
  if (c == '}') {
    ++pos_;
    --depth_;
    // Clearing the flag makes the parent expect a comma next; without it, in [{} 1] the 1 would be
    // accepted after an empty object.
    first_ = false;
    return false;
  }
  if (first_) {
    first_ = false;
  } else {
    if (c != ',') return fail(pos_ + 1, "expected `,` or `}`");
    ++pos_;
    skip_whitespace();
    if (pos_ >= in_.size()) return fail(pos_, kEofObject);
    c = in_[pos_];
    // The comma must introduce another member: ",}" is refused.
    if (c == '}') return fail(pos_ + 1, "trailing comma");
  }
  // Returns with pos_ at the opening quote of the name.
  if (c != '"') return fail(pos_ + 1, "key must be a string");
  return true;
}

[[gnu::always_inline]] inline Expected<void> Reader::member_colon() {
  skip_whitespace();
  if (pos_ >= in_.size()) return fail(pos_, kEofObject);
  if (in_[pos_] != ':') return fail(pos_ + 1, "expected `:`");
  ++pos_;
  return {};
}

Expected<bool> Reader::next_member(std::string& name) {
  auto more = member_start();
  // Passes errors and the end of the object through unchanged.
  if (!more || !*more) return more;
  // scan_string clears `name` first, so the buffer is reused across members.
  if (auto r = scan_string<true>(&name); !r) return std::unexpected(std::move(r.error()));
  if (auto r = member_colon(); !r) return std::unexpected(std::move(r.error()));
  return true;
}

Expected<bool> Reader::next_member(std::string_view& name, std::string& scratch) {
  auto more = member_start();
  if (!more || !*more) return more;
  // A run of plain bytes up to the closing quote is the name as it stands;
  // anything else (an escape, a multi-byte sequence, an error) takes the
  // full scan, which also places its errors.
  const std::size_t start = pos_ + 1;
  // Stops at any escape or byte at or above 0x80, so only pure ASCII names are viewed in place;
  // this path leaves `scratch` untouched.
  const std::size_t end = find_special(in_.data(), start, in_.size());
  if (end < in_.size() && in_[end] == '"') {
    name = in_.substr(start, end - start);
    pos_ = end + 1;
  } else {
    if (auto r = scan_string<true>(&scratch); !r) return std::unexpected(std::move(r.error()));
    name = scratch;
  }
  if (auto r = member_colon(); !r) return std::unexpected(std::move(r.error()));
  return true;
}

Expected<void> Reader::begin_array(std::string_view expected) {
  skip_whitespace();
  if (pos_ < in_.size() && in_[pos_] == '[') return enter_container();
  return std::unexpected(type_error(expected));
}

// Entered before each element, including the first, and once more to reach the closing bracket.
Expected<bool> Reader::next_element() {
  skip_whitespace();
  if (pos_ >= in_.size()) return fail(pos_, kEofList);
  const char c = in_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    // Same reason as for objects: after a nested container closes, the parent needs a comma.
    first_ = false;
    return false;
  }
  // The byte is not checked here: in "[,1]" the element read that follows rejects the comma as
  // "expected value".
  if (first_) {
    first_ = false;
    return true;
  }
  if (c != ',') return fail(pos_ + 1, "expected `,` or `]`");
  ++pos_;
  skip_whitespace();
  if (pos_ >= in_.size()) return fail(pos_, kEofList);
  if (in_[pos_] == ']') return fail(pos_ + 1, "trailing comma");
  return true;
}

template <class S>
Expected<void> Reader::read_string_into(S& out, std::string_view expected) {
  skip_whitespace();
  if (pos_ < in_.size() && in_[pos_] == '"') return scan_string<true>(&out);
  return std::unexpected(type_error(expected));
}

template <class S>
Expected<void> Reader::read_optional_string_into(std::optional<S>& out, std::string_view expected) {
  skip_whitespace();
  if (pos_ < in_.size()) {
    if (in_[pos_] == '"') {
      // A held value keeps its buffer for the new text; only an empty optional gets a fresh one.
      if (!out) out.emplace();
      return scan_string<true>(&*out);
    }
    if (in_[pos_] == 'n') {
      out.reset();
      // Only a literal starting with 'n' resets; a misspelled null fails in scan_literal.
      return scan_literal("null");
    }
  }
  return std::unexpected(type_error(expected));
}

Expected<void> Reader::read_string(std::string& out, std::string_view expected) {
  return read_string_into(out, expected);
}
Expected<void> Reader::read_string(Text& out, std::string_view expected) {
  return read_string_into(out, expected);
}
Expected<void> Reader::read_optional_string(std::optional<std::string>& out, std::string_view expected) {
  return read_optional_string_into(out, expected);
}
Expected<void> Reader::read_optional_string(std::optional<Text>& out, std::string_view expected) {
  return read_optional_string_into(out, expected);
}

Expected<bool> Reader::read_bool(std::string_view expected) {
  skip_whitespace();
  if (pos_ < in_.size()) {
    if (in_[pos_] == 't') {
      if (auto r = scan_literal("true"); !r) return std::unexpected(std::move(r.error()));
      return true;
    }
    if (in_[pos_] == 'f') {
      if (auto r = scan_literal("false"); !r) return std::unexpected(std::move(r.error()));
      return false;
    }
  }
  return std::unexpected(type_error(expected));
}

// peek accepts a minus or digit as a number, so scan_number's precondition holds.
Expected<Reader::Number> Reader::read_number(std::string_view expected) {
  auto token = peek();
  if (!token) return std::unexpected(std::move(token.error()));
  if (*token != Token::kNumber) return std::unexpected(type_error(expected));
  return scan_number();
}

// 9223372036854775808 is an unsigned value above the i64 range and is an invalid value; 1.0 is a
// float and is an invalid type. Both errors are placed after the number.
Expected<std::int64_t> Reader::read_i64(std::string_view expected) {
  auto number = read_number(expected);
  if (!number) return std::unexpected(std::move(number.error()));
  switch (number->kind) {
    case Kind::kInt:
      return number->i;
    case Kind::kUInt:
      if (number->u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(error(invalid_value(describe(Value(number->u)), expected)));
      }
      return static_cast<std::int64_t>(number->u);
    default:
      return std::unexpected(error(invalid_type(describe(Value(number->d)), expected)));
  }
}

// "-0" arrives as kUInt zero and is accepted; any other negative integer is an invalid value.
Expected<std::uint64_t> Reader::read_u64(std::string_view expected) {
  auto number = read_number(expected);
  if (!number) return std::unexpected(std::move(number.error()));
  switch (number->kind) {
    case Kind::kUInt:
      return number->u;
    case Kind::kInt:
      return std::unexpected(error(invalid_value(describe(Value(number->i)), expected)));
    default:
      return std::unexpected(error(invalid_type(describe(Value(number->d)), expected)));
  }
}

// Validates without building anything: strings are scanned with kKeep false, and nesting is
// bounded by enter_container as in read_value.
Expected<void> Reader::skip_value() {
  skip_whitespace();
  if (pos_ >= in_.size()) [[unlikely]]
    return fail(pos_, kEofValue);
  switch (in_[pos_]) {
    case '"':
      // A null pointer cannot deduce S, so the template argument is given explicitly.
      return scan_string<false, std::string>(nullptr);
    case 'n':
      return scan_literal("null");
    case 't':
      return scan_literal("true");
    case 'f':
      return scan_literal("false");
    case '[': {
      if (auto r = enter_container(); !r) return r;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        if (auto r = skip_value(); !r) return r;
      }
    }
    case '{': {
      if (auto r = enter_container(); !r) return r;
      std::string_view name;
      for (;;) {
        // Uses the view overload with the member scratch buffer, so plain names are never copied.
        auto more = next_member(name, scratch_);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        if (auto r = skip_value(); !r) return r;
      }
    }
    default: {
      const char c = in_[pos_];
      // Any byte that cannot start a number ends up here as "expected value".
      if (c != '-' && !is_digit(c)) return fail(pos_ + 1, "expected value");
      auto number = scan_number();
      if (!number) return std::unexpected(std::move(number.error()));
      return {};
    }
  }
}

// Recurses once per nesting level; enter_container bounds the depth.
Expected<Value> Reader::read_value() {
  auto token = peek();
  if (!token) return std::unexpected(std::move(token.error()));
  switch (*token) {
    case Token::kNull:
      if (auto r = scan_literal("null"); !r) return std::unexpected(std::move(r.error()));
      return Value();
    case Token::kBool: {
      const bool b = in_[pos_] == 't';
      if (auto r = scan_literal(b ? "true" : "false"); !r) return std::unexpected(std::move(r.error()));
      return Value(b);
    }
    case Token::kString: {
      std::string s;
      if (auto r = scan_string<true>(&s); !r) return std::unexpected(std::move(r.error()));
      return Value(std::move(s));
    }
    case Token::kNumber: {
      auto number = scan_number();
      if (!number) return std::unexpected(std::move(number.error()));
      if (number->kind == Kind::kUInt) return Value(number->u);
      if (number->kind == Kind::kInt) return Value(number->i);
      return Value(number->d);
    }
    case Token::kArray: {
      if (auto r = enter_container(); !r) return std::unexpected(std::move(r.error()));
      Array array;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return Value(std::move(array));
        auto element = read_value();
        // The element's own error is returned unchanged.
        if (!element) return element;
        array.push_back(std::move(*element));
      }
    }
    case Token::kObject: {
      if (auto r = enter_container(); !r) return std::unexpected(std::move(r.error()));
      Object object;
      // One name buffer serves every member of this object.
      std::string name;
      for (;;) {
        auto more = next_member(name);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return Value(std::move(object));
        auto member = read_value();
        if (!member) return member;
        // A repeated name: the last occurrence wins. The value it replaces
        // may be a password, so it is wiped rather than just released.
        if (auto it = object.find(name); it != object.end()) {
          wipe_strings(it->second);
          it->second = std::move(*member);
        } else {
          object.emplace(name, std::move(*member));
        }
      }
    }
  }
  return Value();
}

// Also skips trailing whitespace, so "1 \n" is accepted.
Expected<void> Reader::finish() {
  skip_whitespace();
  if (pos_ < in_.size()) return fail(pos_ + 1, "trailing characters");
  return {};
}

Expected<Value> parse(std::string_view bytes, std::size_t max_depth) {
  Reader reader(bytes, max_depth);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace quillock::json
