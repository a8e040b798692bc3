#include "host/frame.h"

#include <array>
#include <limits>
#include <new>
#include <span>
#include <string>

#include "core/json/writer.h"

namespace quillock::host {
namespace {

// The most bytes the compact form of `value` can take: every string byte
// escaped as \u00XX. Reserving this up front means the body never moves
// while it grows, so no stray copy of a password is left behind in freed
// memory; pages past the written end are never touched.
std::size_t compact_size_bound(const json::Value& value) {
  constexpr std::size_t kEscapedByte = 6;
  constexpr std::size_t kScalar = 32;  // null, booleans, any number
  switch (value.kind()) {
    case json::Kind::kString:
      return 2 + kEscapedByte * value.as_string().size();
    case json::Kind::kArray: {
      std::size_t n = 2 + value.as_array().size();
      for (const json::Value& element : value.as_array()) n += compact_size_bound(element);
      return n;
    }
    case json::Kind::kObject: {
      std::size_t n = 2 + value.as_object().size();
      for (const auto& [key, member] : value.as_object()) {
        n += 3 + kEscapedByte * key.size() + compact_size_bound(member);
      }
      return n;
    }
    default:
      return kScalar;
  }
}

}  // namespace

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
  body.reserve(compact_size_bound(reply));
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
  // Replies carry passwords. Only the written bytes were ever touched.
  wipe(body.data(), body.size());
}

}  // namespace quillock::host
