#include "core/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text/unicode.h"

namespace quillock::json {

namespace {

// Each byte of kOnes is 1 and each of kHighs is 0x80, so kOnes times a byte repeats that byte in
// all eight lanes.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes of `x` is below 0x20, a quote or a backslash.
inline bool needs_escape8(std::uint64_t x) {
  // Subtracting 0x20 per lane borrows into the high bit of any byte below 0x20, and masking with
  // ~x drops bytes whose high bit was already set; a borrow can only spill into bytes above one
  // that truly matches, so the any-match answer stays exact.
  const std::uint64_t below_space = (x - kOnes * 0x20) & ~x & kHighs;
  // XOR turns each byte equal to the quote or backslash into zero, and the same subtract-one test
  // then finds those zero bytes.
  const std::uint64_t q = x ^ (kOnes * '"');
  const std::uint64_t bs = x ^ (kOnes * '\\');
  const std::uint64_t quote = (q - kOnes) & ~q & kHighs;
  const std::uint64_t backslash = (bs - kOnes) & ~bs & kHighs;
  return (below_space | quote | backslash) != 0;
}

// The single-byte form of the same test, used for the last bytes and around a hit.
inline bool needs_escape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\'; }

void append_escape(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (b) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xf]};
      out.append(esc, 6);
    }
  }
}

// Calls `on_escape(i, b)` for each byte `b` at `i` of `s` that must be
// escaped, in order. Eight bytes at a time while none of them needs one.
template <class OnEscape>
void for_each_escape(std::string_view s, OnEscape on_escape) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // A word is tried only when eight bytes remain; after a hit, the byte at i is handled alone
    // and the word test resumes at i + 1, so later escapes are still reported in order.
    if (i + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      if (!needs_escape8(x)) {
        i += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(p[i]);
    if (needs_escape(b)) on_escape(i, b);
    ++i;
  }
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  // Copies the clean run before each escape, then the escape, then moves the run start past it:
  // for the text a"b the run "a" is copied, then the escaped quote, and the final append copies
  // "b".
  for_each_escape(s, [&](std::size_t i, unsigned char b) {
    out.append(s.data() + run, i - run);
    append_escape(out, b);
    run = i + 1;
  });
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

std::size_t escaped_size(std::string_view s) {
  std::size_t size = s.size() + 2;
  // Starts from the text plus its two quotes and adds what each escape lengthens it by: a, a line
  // feed and b give 3 + 2 + 1 = 6 bytes.
  for_each_escape(s, [&](std::size_t, unsigned char b) {
    const bool short_form =
        b == '"' || b == '\\' || b == '\b' || b == '\t' || b == '\n' || b == '\f' || b == '\r';
    size += short_form ? 1 : 5;  // \x, or \u00xx
  });
  return size;
}

void write_optional_string(std::string& out, std::optional<std::string_view> s) {
  if (s) {
    write_string(out, *s);
  } else {
    out += "null";
  }
}

std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Zero is handled here because it would otherwise fall under the below-1e-4 exponent branch and
  // come out as 0e0; the sign bit keeps negative zero distinct.
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, res.ptr - buf);
  const std::size_t e_at = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_at);
  int exponent = 0;
  // std::from_chars does not accept a leading plus sign, so it is stepped over: the exponent of
  // 1.2345e+03 reads as 3.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exponent);

  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  // The digits without the decimal point: mantissa 1.2345 gives 12345, and a single-digit mantissa
  // such as 2 has no point to drop.
  digits += mantissa[0];
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));

  const double magnitude = std::fabs(d);
  // Exponent form keeps to_chars's digits but rebuilds the exponent: 1.5e-07 becomes 1.5e-7,
  // because std::to_string writes neither the plus sign nor the padding zero.
  if (magnitude >= 1e16 || magnitude < 1e-4) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return out;
  }
  // exponent + 1 digits go before the point, padded with zeros when fewer are known: 20 arrives as
  // 2e+01, giving digits 2, two integer places and so 20.0, while 1234.5 splits into 1234 and .5.
  if (exponent >= 0) {
    const auto int_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_digits) {
      out += digits;
      out.append(int_digits - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_digits);
      out += '.';
      out.append(digits, int_digits);
    }
  } else {
    // A negative exponent puts -exponent - 1 zeros after the point: 0.00125 arrives as 1.25e-03
    // and is written as 0., then 00, then 125.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

void Writer::before_value() {
  // The value right after a key takes no comma and no line break; key's own before_value call
  // already placed them.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no container to separate it from anything.
  if (levels_.empty()) return;
  // '1' marks a container that already has an item, so a comma goes first.
  if (levels_.back() == '1') out_ += ',';
  levels_.back() = '1';
  if (pretty_) newline_indent();
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(levels_.size() * 2, ' ');
}

// The level is popped before the indent so the closing bracket sits at the parent's depth; a
// container that never got an item stays on one line as [] or {}.
void Writer::close(char bracket) {
  const bool had_items = levels_.back() == '1';
  levels_.pop_back();
  if (pretty_ && had_items) newline_indent();
  out_ += bracket;
}

void Writer::begin_object() {
  // The separator and indent go before the bracket, and the new level starts out empty.
  before_value();
  out_ += '{';
  levels_ += '0';
}

void Writer::end_object() { close('}'); }

void Writer::begin_array() {
  before_value();
  out_ += '[';
  levels_ += '0';
}

void Writer::end_array() { close(']'); }

// before_value places the comma before the name; after_key_ then keeps the value on the same line,
// right after the colon.
void Writer::key(std::string_view name) {
  before_value();
  write_string(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  write_string(out_, s);
}

void Writer::optional_string(std::optional<std::string_view> s) {
  before_value();
  write_optional_string(out_, s);
}

void Writer::i64(std::int64_t v) {
  before_value();
  // 24 bytes hold the longest 20-character values of either integer type.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::f64(double v) {
  before_value();
  // JSON has no NaN or infinity; no parsed value holds one.
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  out_ += format_double(v);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      null();
      return;
    case Kind::kBool:
      boolean(v.as_bool());
      return;
    case Kind::kInt:
      i64(v.as_int());
      return;
    case Kind::kUInt:
      u64(v.as_uint());
      return;
    case Kind::kFloat:
      f64(v.as_float());
      return;
    case Kind::kString:
      string(v.as_string());
      return;
    case Kind::kArray:
      begin_array();
      for (const Value& element : v.as_array()) value(element);
      end_array();
      return;
    case Kind::kObject:
      begin_object();
      // Members come out in std::map order, sorted by key bytes, whatever order the object was
      // built in.
      for (const auto& [name, member] : v.as_object()) {
        key(name);
        value(member);
      }
      end_object();
      return;
  }
}

std::string to_compact(const Value& v) {
  std::string out;
  Writer(out).value(v);
  return out;
}

std::string to_pretty(const Value& v) {
  std::string out;
  Writer(out, true).value(v);
  return out;
}

namespace {

// Calls `piece(text)` for each run of ASCII in `json` and each escape that
// stands for a character outside it, in order.
template <class OnPiece>
void for_each_ascii_piece(std::string_view json, OnPiece piece) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escape = [&](char32_t unit) {
    const char esc[6] = {'\\', 'u', kHex[(unit >> 12) & 0xf], kHex[(unit >> 8) & 0xf], kHex[(unit >> 4) & 0xf],
                         kHex[unit & 0xf]};
    piece(std::string_view(esc, 6));
  };
  std::size_t i = 0;
  while (i < json.size()) {
    // Eight bytes at a time while none has its high bit set.
    std::size_t run = i;
    // A word with no high bit set is all ASCII; the byte loop after it extends the run up to the
    // first non-ASCII byte or the end.
    while (run + 8 <= json.size()) {
      std::uint64_t x;
      std::memcpy(&x, json.data() + run, 8);
      if ((x & kHighs) != 0) break;
      run += 8;
    }
    while (run < json.size() && static_cast<unsigned char>(json[run]) < 0x80) ++run;
    // Each ASCII run is handed on whole rather than byte by byte.
    if (run > i) piece(json.substr(i, run - i));
    i = run;
    if (i == json.size()) break;
    const char32_t c = text::next_code_point(json, i);
    // Above U+FFFF a surrogate pair is written: U+1F600 gives v = 0xF600, a high unit of 0xd800 +
    // 0x3d = 0xd83d and a low unit of 0xdc00 + 0x200 = 0xde00.
    if (c > 0xffff) {
      const char32_t v = c - 0x10000;
      escape(0xd800 + (v >> 10));
      escape(0xdc00 + (v & 0x3ff));
    } else {
      escape(c);
    }
  }
}

}  // namespace

void append_ascii_only(std::string& out, std::string_view json) {
  std::size_t size = 0;
  // Both passes see the same pieces in the same order, so the reserve is exact and the second pass
  // never regrows out.
  for_each_ascii_piece(json, [&](std::string_view piece) { size += piece.size(); });
  out.reserve(out.size() + size);
  for_each_ascii_piece(json, [&](std::string_view piece) { out.append(piece); });
}

}  // namespace quillock::json
