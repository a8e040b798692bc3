#pragma once

#include <string_view>

#include "core/base/result.h"

namespace quillock::shell::updater {

// The updater fetches only over https, or over plain http from this machine
// (127.0.0.1, ::1 or localhost), where a test server answers. Anything else,
// or a text that is not an absolute URL, is Other with a text naming the URL,
// before any request is made.
Result<void> check_update_url(std::string_view url);

}  // namespace quillock::shell::updater
