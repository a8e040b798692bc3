#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/secret.h"
#include "host/byte_stream.h"

namespace quillock::host {

// Largest request body accepted: ten million bytes (decimal, not 10 MiB).
inline constexpr std::uint32_t kMaxMessageLen = 10'000'000;

// Largest reply body written: 1 MiB. Browsers refuse a longer message from a
// native host with a generic error, and on a long-lived port every reply
// after it is lost too.
inline constexpr std::uint32_t kMaxReplyLen = 1'048'576;

// Frame layout, both directions: 4-byte unsigned little-endian length N, then
// N bytes of UTF-8 JSON.
//
// Reads one request frame and gives its body (1 <= N <= kMaxMessageLen), or
// nullopt when the channel is done: input ended or failed (before or inside
// the frame), or the length is out of range. The length is checked before any
// memory is obtained for the body, and an out-of-range length consumes only
// its 4 bytes. A body whose memory cannot be obtained also ends the channel.
std::optional<SecretBytes> read_frame(BufferedReader& reader);

// Writes a reply's text (host/reply.h) as one frame: the length, then the
// body, then a flush. Failures of any of the three are ignored and the later
// steps still run. A body over kMaxReplyLen is not written: the error reply
// kReplyTooLargeText goes in its place, and the host reads on.
void write_frame(ByteSink& sink, std::string_view body);

}  // namespace quillock::host
