#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "shell/bridge/facility.h"

namespace quillock::shell {

// What the facilities ask of GLib and GIO, so that no facility includes them.

// Opens `uri` with the user's default handler for it. Main thread. The
// error is "<what>: <GIO's text>" (GIO names the handler or scheme).
Result<void, std::string> open_with_default_handler(const char* uri, std::string_view what);

// Shows the item at the absolute `path` in the file manager (the desktop's
// FileManager1 service), else opens the folder that holds it, and answers
// `reply` once. Returns at once; main thread.
void reveal_in_file_manager(const std::string& path, Responder reply);

// Starts `program` with `arguments` (the first is the program's name as it
// was started) as a process of its own, not a child this one must wait for,
// with the same environment, working folder and standard streams.
Result<void, std::string> start_detached(const std::string& program,
                                         const std::vector<std::string>& arguments);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `name` (a file name as the system gave it) as UTF-8, each invalid
// sequence shown as U+FFFD.
std::string valid_utf8_name(const char* name);

// mkdir -p with `mode` for every folder made; 0, or -1 with errno set.
int make_folder_with_parents(const std::string& folder, int mode);

}  // namespace quillock::shell
