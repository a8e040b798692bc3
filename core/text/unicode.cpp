#include "core/text/unicode.h"

#include <cstdlib>
#include <memory>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/base/secret.h"

namespace quillock::text {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One case map per thread: a UCaseMap is not documented as safe to share.
// The locale "" is ICU's root locale, so no language tailoring applies.
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) std::abort();  // ICU data missing: nothing can work.
    return std::unique_ptr<UCaseMap, CaseMapCloser>(m);
  }();
  return map.get();
}

bool is_ascii(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

using IcuMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string icu_map(std::string_view s, IcuMapping mapping) {
  std::string out;
  // Most texts keep their length; a few characters grow (U+0130 lowers from
  // 2 to 3 bytes, U+0390 uppers from 2 to 6). One retry covers the rest.
  out.resize(s.size() + s.size() / 2 + 8);
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = mapping(root_case_map(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                        static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // The text may be a secret (a one-time-code key): leave no partial
      // copy behind in the buffer that growing releases.
      wipe(out);
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) std::abort();
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

}  // namespace

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  return icu_map(s, ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
  }
  return icu_map(s, ucasemap_utf8ToUpper);
}

bool lower_contains(std::string_view text, std::string_view lowered_needle) {
  if (lowered_needle.empty()) return true;
  // Short texts are lowered on the stack and searched there, without an
  // allocation. The lowered form of ASCII text is ASCII of the same length;
  // other text may grow by half (U+0130 lowers from 2 to 3 bytes), and one
  // that grows beyond the room takes the general path below.
  constexpr std::size_t kStackText = 256;
  if (text.size() <= kStackText) {
    char lowered[kStackText * 3 / 2 + 8];
    std::size_t size = text.size();
    bool ok = true;
    if (is_ascii(text)) {
      for (std::size_t i = 0; i < size; ++i) lowered[i] = ascii_lower(text[i]);
    } else {
      UErrorCode status = U_ZERO_ERROR;
      const int32_t n = ucasemap_utf8ToLower(root_case_map(), lowered, static_cast<int32_t>(sizeof lowered),
                                             text.data(), static_cast<int32_t>(text.size()), &status);
      ok = U_SUCCESS(status);  // a text that fills the room exactly is whole, merely not terminated
      size = ok ? static_cast<std::size_t>(n) : sizeof lowered;
    }
    const bool found = ok && std::string_view(lowered, size).find(lowered_needle) != std::string_view::npos;
    wipe(lowered, size);  // record text: notes may hold secrets
    if (ok) return found;
  }
  std::string lowered = to_lower(text);
  const bool found = lowered.find(lowered_needle) != std::string::npos;
  wipe(lowered);
  return found;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(s.data(), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void replace_ill_formed_utf8(std::string& s) {
  const auto size = static_cast<int32_t>(s.size());
  int32_t pos = 0;
  UChar32 c = 0;
  // Most replies are well-formed: find the first bad sequence before copying.
  int32_t bad = 0;
  while (pos < size) {
    bad = pos;
    U8_NEXT(s.data(), pos, size, c);
    if (c < 0) break;
  }
  if (c >= 0) return;
  std::string out;
  // Room for the worst case, each byte left a replacement of three, so that
  // no partial copy is left behind in a buffer given up as it grows.
  out.reserve(static_cast<std::size_t>(bad) + 3 * static_cast<std::size_t>(size - bad));
  out.append(s, 0, static_cast<std::size_t>(bad));
  for (pos = bad; pos < size;) {
    const int32_t start = pos;
    U8_NEXT(s.data(), pos, size, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s, static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start));
    }
  }
  wipe(s);
  s.swap(out);
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!u_isUWhiteSpace(static_cast<UChar32>(next_code_point(s, next)))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    int32_t pos = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV(s.data(), static_cast<int32_t>(begin), pos, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = static_cast<std::size_t>(pos);
  }
  return s.substr(begin, end - begin);
}

bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool is_lowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_number(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace quillock::text
