#pragma once

#include <string_view>

#include "core/json/value.h"
#include "shell/shell.h"

namespace quillock::app {

// The desktop program: the ten start-up steps, then the event loop. Never
// returns: the process ends with the loop's exit code, or with a non-zero
// code and "error while running quillock: <description>" on standard error
// when the application cannot be built (no display).
[[noreturn]] void run();

// The program's command handler: one command through dispatch_command.
bool invoke_handler(shell::StateRegistry& states, std::string_view name, json::Value& args,
                    shell::Responder& reply);

// Body of the start-up's context thread: the configuration, the stored
// files, the window icon and the capability.
shell::Context context_thread_main();

}  // namespace quillock::app
