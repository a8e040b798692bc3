#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quillock::shell::updater {

struct HttpRequest {
  std::string url;
  std::string_view accept;      // the Accept header
  std::string_view user_agent;  // sent with every request of the updater
  // The connection must stand within `connect_timeout`; once it does, the
  // transfer fails when nothing (header or body) arrives for `idle_timeout`.
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds idle_timeout{30'000};
};

struct HttpResponseHead {
  long status = 0;
  // The Content-Length header of the final response; nullopt when it is
  // absent or not a number.
  std::optional<std::uint64_t> content_length;
};

// What to do with the response, called on the calling thread in order. An
// error from either ends the transfer at once and is what http_get gives.
struct HttpHandlers {
  // Once, when the final response's body starts (or, without a body, when it
  // ends). false stops the transfer: the body is not read.
  std::function<Result<bool>(const HttpResponseHead&)> on_head;
  // For every piece of the body as it arrives.
  std::function<Result<void>(std::span<const std::uint8_t>)> on_piece;
};

// A GET that follows redirects to https only. Gives the response head once
// the transfer ends or on_head stopped it; a request that cannot be sent or a
// body that breaks off is Other with libcurl's text, a connection not made
// in time or a transfer gone silent Other with a text that says so. The
// URL's form is the caller's to check (url_policy.h).
Result<HttpResponseHead> http_get(const HttpRequest& request, const HttpHandlers& handlers);

// The code and its reason phrase: "404 Not Found"; the code alone when it
// has no registered phrase.
std::string status_text(long status);

// "30 s", or "250 ms" for a time that is not whole seconds.
std::string duration_text(std::chrono::milliseconds d);

}  // namespace quillock::shell::updater
