#pragma once

#include "shell/bridge/capability.h"
#include "shell/bridge/config.h"

namespace quillock::app {

// The program's fixed configuration: identity, its one window and the update
// origin that ends the page's content security policy.
const shell::ShellConfig& shell_config();

// The capability of the window "main": every operation the page may call
// besides the program's own commands, listed one by one.
shell::Capability main_capability();

}  // namespace quillock::app
