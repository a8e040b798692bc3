#include "shell/facilities/url_policy.h"

#include <string>

namespace quillock::shell {

Result<void, std::string> check_url_allowed(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return std::unexpected("URL contains a NUL byte");
  for (std::string_view prefix : kAllowedUrlPrefixes) {
    if (url.starts_with(prefix)) return {};
  }
  return std::unexpected("URL not allowed: only mailto:, tel:, http:// and https:// links can be opened");
}

}  // namespace quillock::shell
