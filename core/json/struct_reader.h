#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.h"
#include "core/json/reader.h"

namespace quillock::json {

// One member of a struct read from JSON: its name, whether the object form
// must hold it, and how its value is read into the struct.
template <class T>
struct Member {
  std::string_view name;
  bool required;
  Expected<void> (*read)(Reader& reader, T& out);
};

// How a struct type T is read. `members` are in declaration order, which
// is also the order of the array form.
template <class T, std::size_t N>
struct StructSpec {
  // The expectation of the one type error: "struct Record".
  std::string_view name;
  std::array<Member<T>, N> members;
  // The array form's shortest length: N where every element must be given,
  // less where trailing members may be left out.
  std::size_t min_elements;
};

// "<name> with <count> element(s)": what an array form too short for a
// struct was expected to hold.
std::string elements_expected(std::string_view name, std::size_t count);
// "invalid length <length>, expected <name> with <count> element(s)", placed
// at the reader.
Error short_array_error(const Reader& reader, std::size_t length, std::string_view name, std::size_t count);

// Member names are a few bytes long: compared a word at a time, inline,
// rather than through a call to memcmp.
inline bool same_name(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  auto half = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8) {
    // Whole words, then the last eight bytes (which may overlap the words).
    for (std::size_t k = 0; k + 8 < n; k += 8) {
      if (word(a.data() + k) != word(b.data() + k)) return false;
    }
    return word(a.data() + n - 8) == word(b.data() + n - 8);
  }
  if (n >= 4) return half(a.data()) == half(b.data()) && half(a.data() + n - 4) == half(b.data() + n - 4);
  for (std::size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// Reads one T at the reader's position into `out`, from either form:
//   object: members in any order, names matched byte for byte, unknown
//     members skipped whole, a repeated member refused ("duplicate field"),
//     then the first required member missing in declaration order reported
//     ("missing field"); members not given keep what `out` held;
//   array: the members by position; shorter than `min_elements` is
//     short_array_error, longer than N "invalid length N, expected fewer
//     elements in array";
//   anything else: "invalid type: <value>, expected <spec.name>".
// `name` is scratch room for member names with escapes, reused across
// calls by readers of many structs.
template <class T, std::size_t N>
Expected<void> read_struct(Reader& reader, const StructSpec<T, N>& spec, T& out, std::string& name) {
  static_assert(N <= 64, "one bit per member");
  auto token = reader.peek();
  if (!token) return std::unexpected(std::move(token.error()));
  if (*token == Reader::Token::kObject) {
    if (auto r = reader.begin_object(); !r) return r;
    std::uint64_t seen = 0;
    // Members usually come in declaration order: the one after the last
    // match is tried first, then all of them.
    std::size_t next = 0;
    std::string_view member_name;
    for (;;) {
      auto more = reader.next_member(member_name, name);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      std::size_t i = next;
      if (i >= N || !same_name(spec.members[i].name, member_name)) {
        i = 0;
        while (i < N && !same_name(spec.members[i].name, member_name)) ++i;
      }
      if (i == N) {
        if (auto r = reader.skip_value(); !r) return r;
        continue;
      }
      next = i + 1;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return std::unexpected(reader.error(duplicate_field(spec.members[i].name)));
      seen |= bit;
      if (auto r = spec.members[i].read(reader, out); !r) return r;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (spec.members[i].required && !(seen & (std::uint64_t{1} << i))) {
        return std::unexpected(reader.error(missing_field(spec.members[i].name)));
      }
    }
    return {};
  }
  if (*token == Reader::Token::kArray) {
    if (auto r = reader.begin_array(); !r) return r;
    for (std::size_t i = 0; i < N; ++i) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        if (i < spec.min_elements) return std::unexpected(short_array_error(reader, i, spec.name, N));
        return {};
      }
      if (auto r = spec.members[i].read(reader, out); !r) return r;
    }
    return reader.end_fixed_array(N);
  }
  return std::unexpected(reader.type_error(spec.name));
}

template <class T, std::size_t N>
Expected<void> read_struct(Reader& reader, const StructSpec<T, N>& spec, T& out) {
  std::string name;
  return read_struct(reader, spec, out, name);
}

// Reads an array at the reader's position into `out` (cleared first), one
// element at a time with `read_element(reader, element)`; anything but an
// array is "invalid type: <value>, expected a sequence".
template <class T, class ReadElement>
Expected<void> read_sequence(Reader& reader, std::vector<T>& out, ReadElement read_element) {
  auto token = reader.peek();
  if (!token) return std::unexpected(std::move(token.error()));
  if (*token != Reader::Token::kArray) return std::unexpected(reader.type_error("a sequence"));
  if (auto r = reader.begin_array(); !r) return r;
  out.clear();
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto r = read_element(reader, out.emplace_back()); !r) return r;
  }
}

}  // namespace quillock::json
