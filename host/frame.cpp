#include "host/frame.h"

#include <array>
#include <new>
#include <span>
#include <string>

#include "host/request.h"
#include "host/texts.h"

namespace quillock::host {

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

void write_frame(ByteSink& sink, std::string_view body) {
  std::string too_large;
  if (body.size() > kMaxReplyLen) {
    too_large = error_reply(kReplyTooLargeText);
    body = too_large;
  }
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

}  // namespace quillock::host
