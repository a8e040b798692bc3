#include "host/frame.h"

#include <array>
#include <limits>
#include <new>
#include <span>
#include <string>

#include "core/json/writer.h"

namespace quillock::host {
namespace {

// Bytes of `s` written as a JSON string, escapes and quotes included.
std::size_t escaped_size(std::string_view s) {
  std::size_t n = 2;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\' || b == '\b' || b == '\t' || b == '\n' || b == '\f' || b == '\r') {
      n += 2;
    } else if (b < 0x20) {
      n += 6;  // \u00XX
    } else {
      n += 1;
    }
  }
  return n;
}

}  // namespace

// The size of the compact form of `value` (exact for replies, which hold no
// numbers; a number is counted at the most it can take). Reserving it up
// front means the body never moves while it grows, so no stray copy of a
// password is left behind in freed memory.
std::size_t compact_size(const json::Value& value) {
  constexpr std::size_t kNumber = 32;  // more than any number's written form
  switch (value.kind()) {
    case json::Kind::kNull:
      return 4;
    case json::Kind::kBool:
      return value.as_bool() ? 4 : 5;
    case json::Kind::kString:
      return escaped_size(value.as_string());
    case json::Kind::kArray: {
      const json::Array& array = value.as_array();
      std::size_t n = 2 + (array.empty() ? 0 : array.size() - 1);
      for (const json::Value& element : array) n += compact_size(element);
      return n;
    }
    case json::Kind::kObject: {
      const json::Object& object = value.as_object();
      std::size_t n = 2 + (object.empty() ? 0 : object.size() - 1);
      for (const auto& [key, member] : object) n += escaped_size(key) + 1 + compact_size(member);
      return n;
    }
    default:
      return kNumber;
  }
}

std::optional<SecretBytes> read_frame(BufferedReader& reader) {
  std::array<std::uint8_t, 4> header{};
  if (!reader.read_exact(header)) return std::nullopt;
  const std::uint32_t length =
      static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
      static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
  if (length == 0 || length > kMaxMessageLen) return std::nullopt;
  std::optional<SecretBytes> body;
  try {
    body.emplace(length);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // A short body is dropped here; SecretBytes wipes what was read of it.
  if (!reader.read_exact(body->span())) return std::nullopt;
  return body;
}

void write_frame(ByteSink& sink, const json::Value& reply) {
  std::string body;
  body.reserve(compact_size(reply));
  json::Writer(body).value(reply);
  if (body.size() <= std::numeric_limits<std::uint32_t>::max()) {
    const auto length = static_cast<std::uint32_t>(body.size());
    const std::array<std::uint8_t, 4> header = {
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    // Write failures are ignored on purpose: the extension may have closed
    // its end, and only the input side decides when the host stops.
    (void)sink.write_all(header);
    (void)sink.write_all(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    (void)sink.flush();
  }
  // Replies carry passwords.
  wipe(body);
}

}  // namespace quillock::host
