#pragma once

namespace quillock {

// Turns core dumps off for this process: a crash must never write the
// master password, the data keys or decrypted records to disk. Also keeps
// other processes of the same user from attaching to read its memory. Call
// first thing in main; failures are ignored (there is nothing better to do).
void disable_core_dumps();

}  // namespace quillock
