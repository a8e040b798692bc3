#pragma once

#include <mutex>

#include "core/config/app_config.h"
#include "core/state/held_page_state.h"
#include "core/vault/vault_store.h"

namespace quillock {

// The settings held in memory, behind their own mutex.
struct ConfigSlot {
  std::mutex mutex;
  AppConfig config;
};

// The state every vault and settings command works on. Each member has its
// own mutex; no code holds two of them (nor the clipboard state's) at once.
// It starts with the settings defaults and no open vault; the setup hook
// then installs the settings loaded from disk.
struct AppState {
  ConfigSlot config;
  VaultSlot vault;
  // What the page left with the last lock, sealed, until an unlock.
  PageStateSlot page_state;
};

}  // namespace quillock
