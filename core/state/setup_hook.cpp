/*
 * Loads the settings outside the lock, then moves them into the shared slot under its mutex.
 */
#include "core/state/setup_hook.h"

#include "core/config/config_file.h"

namespace quillock {

void setup_hook(AppState& state, const ConfigFolder& folder) {
  AppConfig loaded = load_config(folder);
  std::lock_guard lock(state.config.mutex);
  state.config.config = std::move(loaded);
}

}  // namespace quillock
