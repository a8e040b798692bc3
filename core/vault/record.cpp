/*
 * Wipes each record's texts when it is released, adds up the bytes of text it holds, and makes
 * random record ids. The destructor and the size both walk every member in declaration order
 * through for_each_record_member, and overloads on the member's type pick what to do: an optional
 * text counts only when present, and an integer adds nothing. Ids take 16 bytes each from the
 * CSPRNG.
 */
#include "core/vault/record.h"

#include <array>
#include <span>

#include "core/base/secret.h"
#include "core/vault/cipher.h"
#include "core/vault/record_fields.h"

namespace quillock {
namespace {

// A text's own buffer is wiped by its allocator as it goes; a short one
// kept inside the record is wiped here.
void wipe_member(Text& s) {
  // The whole capacity is wiped, not just the size, so bytes left from earlier, longer contents go
  // too.
  if (stored_inline(s)) wipe(s.data(), s.capacity());
}
void wipe_member(std::optional<Text>& s) {
  if (s) wipe_member(*s);
}
void wipe_member(std::int64_t) {}

std::size_t text_size(const Text& s) { return s.size(); }
std::size_t text_size(const std::optional<Text>& s) { return s ? s->size() : 0; }
std::size_t text_size(std::int64_t) { return 0; }

// 16 bytes as 8-4-4-4-12 lowercase hex.
std::string format_record_id(std::span<const std::uint8_t, 16> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 split the 32 hex digits into 8-4-4-4-12, 36 characters in
    // all, the size reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0f];
  }
  return id;
}

}  // namespace

Record::~Record() {
  detail::for_each_record_member(*this, [](std::string_view, auto& member) { wipe_member(member); });
}

std::size_t record_text_size(const Record& r) {
  std::size_t bytes = 0;
  detail::for_each_record_member(r,
                                 [&](std::string_view, const auto& member) { bytes += text_size(member); });
  return bytes;
}

Record clone_record(const Record& record) { return Record(record); }

std::string new_record_id() {
  std::array<std::uint8_t, 16> bytes;
  cipher::random_bytes(bytes);
  return format_record_id(bytes);
}

std::vector<std::string> new_record_ids(std::size_t count) {
  std::vector<std::uint8_t> bytes(count * 16);
  cipher::random_bytes(bytes);
  std::vector<std::string> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Id i is formatted from bytes 16*i through 16*i+15 of the single draw.
    ids.push_back(format_record_id(std::span(bytes).subspan(i * 16).first<16>()));
  }
  return ids;
}

}  // namespace quillock
