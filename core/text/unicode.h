#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillock::text {

// Full Unicode case mapping of UTF-8 text through ICU's root locale: no
// language tailoring, Final_Sigma honoured, U+0130 lowers to "i" + U+0307.
// Each text is mapped by itself, with no context from outside it. Pure
// ASCII text takes a fast path with identical results. Ill-formed UTF-8
// bytes are copied through unchanged.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// True when `lowered_needle` occurs as one run of bytes in to_lower(text).
// The empty needle is contained in every text. ASCII text is searched in
// place, without building its lowered copy.
bool lower_contains(std::string_view text, std::string_view lowered_needle);

// Byte-for-byte equality with ASCII letters compared without regard to case
// (names of columns and parameters); no other character is case-folded.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The value of an ASCII hex digit of either case, or -1.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Removes leading and trailing characters with the White_Space property.
std::string_view trim_white_space(std::string_view s);

// Decodes the code point that starts at byte `i` and moves `i` past it. An
// ill-formed sequence yields U+FFFD and moves past its maximal bad prefix.
// REQUIRES: i < s.size().
char32_t next_code_point(std::string_view s, std::size_t& i);

// Replaces each ill-formed sequence in `s` (each maximal bad prefix, as
// next_code_point reads it) by U+FFFD. Well-formed text is left as it is;
// otherwise the old buffer is wiped, since the text may be secret.
void replace_ill_formed_utf8(std::string& s);

// Unicode character properties.
bool is_uppercase(char32_t c);   // Uppercase
bool is_lowercase(char32_t c);   // Lowercase
bool is_alphabetic(char32_t c);  // Alphabetic
bool is_number(char32_t c);      // general category Nd, Nl or No

}  // namespace quillock::text
