#pragma once

#include <string>

#include "core/base/result.h"
#include "core/clipboard/clipboard.h"
#include "core/env/clock.h"
#include "core/env/config_folder.h"
#include "core/state/app_state.h"

namespace quillock {

// Everything a command may touch: the shared state and the platform
// services that the application (or a test) fills in.
struct CommandContext {
  AppState& state;
  const Clock& clock;
  const ConfigFolder& config_folder;
  ClipboardState& clipboard;
};

// The one answer of a command: on success the result as compact JSON text
// ("null" when there is none), on failure the error text itself.
using Reply = Result<std::string, std::string>;

inline Reply reply_null() { return std::string("null"); }
inline Reply reply_error(std::string text) { return std::unexpected(std::move(text)); }
inline Reply reply_error(const AppError& error) { return std::unexpected(error_message(error)); }

}  // namespace quillock
