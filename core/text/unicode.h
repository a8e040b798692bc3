#pragma once

#include <string>
#include <string_view>

namespace quillock::text {

// Full Unicode case mapping of UTF-8 text through ICU's root locale: no
// language tailoring, Final_Sigma honoured, U+0130 lowers to "i" + U+0307.
// Invalid UTF-8 sequences map to U+FFFD.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Removes leading and trailing characters with the White_Space property.
std::string_view trim_white_space(std::string_view s);

}  // namespace quillock::text
