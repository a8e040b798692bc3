#pragma once

#include <string>

#include "core/env/clock.h"
#include "core/json/value.h"
#include "host/byte_stream.h"

namespace quillock::host {

// The reply to one parsed request: "ping", "search" and "get_credentials"
// go to their handlers; anything else (not an object, no `type`, a `type`
// that is not a string or names no operation) gets the error reply "未知操作".
std::string dispatch(const json::Value& request, const Clock& clock);

// Reads request frames from `in` and writes one reply frame to `out` for each
// request that was read and parsed, in order. Returns when the input ends or
// fails, a length is out of range, or a body is not exactly one JSON text;
// nothing is written for that last frame. Write failures never end the loop.
// Request, body and reply are wiped before the next frame is read.
void run_message_loop(ByteSource& in, ByteSink& out, const Clock& clock);

// The program's loop: standard input and output, the system clock.
void run_message_loop();

}  // namespace quillock::host
