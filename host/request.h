#pragma once

#include <string>
#include <string_view>

#include "core/json/value.h"

namespace quillock::host {

// The text of the request member `name` (exact, byte-for-byte key match):
// the decoded string when the member is a JSON string, else the empty text
// (absent, null, a number, a boolean, an array or an object alike). A request
// that is not an object has no members. The view points into `request` and
// lives as long as it does.
std::string_view string_member(const json::Value& request, std::string_view name);

// {"message":text,"type":"error"}, the text unchanged.
std::string error_reply(std::string_view text);

}  // namespace quillock::host
