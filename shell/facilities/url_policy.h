#pragma once

#include <string_view>

#include "core/base/result.h"

namespace quillock::shell {

// Whether a URL may be handed to the desktop's handlers: it must begin with
// "mailto:", "tel:", "http://" or "https://" (as written, lower case) and
// hold no NUL byte. The refusal text never repeats the URL, which may carry
// a token.
Result<void, std::string> check_url_allowed(std::string_view url);

// The same four schemes, for the page script that opens clicked links.
inline constexpr std::string_view kAllowedUrlPrefixes[] = {"mailto:", "tel:", "http://", "https://"};

}  // namespace quillock::shell
