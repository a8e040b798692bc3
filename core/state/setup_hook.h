#pragma once

#include "core/env/config_folder.h"
#include "core/state/app_state.h"

namespace quillock {

// The start-up step that replaces the default settings held in `state` with
// those of the settings file (or the defaults when it cannot be read).
// Takes only the settings mutex. Never fails.
void setup_hook(AppState& state, const ConfigFolder& folder);

}  // namespace quillock
