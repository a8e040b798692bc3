#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/base/result.h"

namespace quillock::shell::updater {

// Writes `program` to a new file of its own in `folder` (created 0700 when
// missing; the file is created exclusively, mode 0700) and starts it in a
// session of its own with the single argument "--update": no shell, no
// inherited signal mask. Gives the started process id. A failed start
// removes the file and is Other "failed to start the installer: <OS text>
// (os error N)"; a failed write removes it too.
//
// The file goes to the program's own cache folder rather than the system
// temporary folder, which may be mounted without the right to run programs.
Result<pid_t> start_installer(const std::filesystem::path& folder, std::span<const std::uint8_t> program);

}  // namespace quillock::shell::updater
