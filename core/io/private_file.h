#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quillock {

// Writes `bytes` as the whole content of the file at `path`, created with
// mode 0600 if missing. An existing file is switched to 0600 before it is
// emptied, so clear-text secrets never sit in a file others may read; if
// that switch fails the file is left as it was. Errors are Io with the OS
// text. A file that is `keep_off` (the open vault's file, whatever links
// lead to it; empty for none) is refused with TargetIsOpenVault and left as
// it was.
Result<void> write_private_file(std::string_view path, std::string_view bytes, const std::string& keep_off);

}  // namespace quillock
