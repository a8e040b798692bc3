#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quillock::shell {

// One argument of a desktop entry's Exec key, written so that launchers
// read back exactly `arg`: quoted when it holds a reserved character, with
// the quoting escapes, "%%" for a literal percent sign, and the escapes of
// a string value on top.
std::string desktop_exec_argument(std::string_view arg);

// The whole autostart entry that starts `program` (an absolute path) with
// no arguments. Fails when the path is not UTF-8, which a desktop entry
// cannot hold.
Result<std::string, std::string> autostart_entry_text(std::string_view program);

// $XDG_CONFIG_HOME/autostart/com.nelka.quillock.desktop (else under
// ~/.config); empty when neither names a folder.
std::string autostart_entry_path();

// The running program's absolute path, from /proc/self/exe.
Result<std::string, std::string> running_program_path();

// The three operations on the entry. Errors are whole texts for the page.
Result<bool, std::string> autostart_is_enabled(const std::string& entry_path);
Result<void, std::string> autostart_enable(const std::string& entry_path, std::string_view program);
Result<void, std::string> autostart_disable(const std::string& entry_path);

}  // namespace quillock::shell
