#pragma once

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
};

struct HttpResponseHead {
  long status = 0;
  // The Content-Length header of the final response; nullopt when it is
  // absent or not a number.
  std::optional<std::uint64_t> content_length;
};

// What to do with the response, called on the calling thread in order.
struct HttpHandlers {
  // Once, when the final response's body starts (or, without a body, when it
  // ends). Returning false stops the transfer: the body is not read.
  std::function<bool(const HttpResponseHead&)> on_head;
  // For every piece of the body as it arrives.
  std::function<void(std::span<const std::uint8_t>)> on_piece;
};

// A GET that follows redirects to https only. Gives the response head once
// the transfer ends or on_head stopped it; a request that cannot be sent or a
// body that breaks off is Other with libcurl's text. The URL's form is the
// caller's to check (url_policy.h).
Result<HttpResponseHead> http_get(const HttpRequest& request, const HttpHandlers& handlers);

// The code and its reason phrase: "404 Not Found"; the code alone when it
// has no registered phrase.
std::string status_text(long status);

}  // namespace quillock::shell::updater
