// quillock-host: answers the browser extension over standard input and
// output. Takes no arguments, reads no environment, writes nothing to
// standard error, and always exits with 0.

#include <malloc.h>

#include <csignal>

#include "core/base/core_dumps.h"
#include "host/message_loop.h"

int main() {
  // The process holds master passwords and vault keys.
  quillock::disable_core_dumps();
  // A reader that closed our output must not kill us; writes just fail.
  std::signal(SIGPIPE, SIG_IGN);
  // Every request opens a whole vault and frees it again. Left to itself,
  // malloc hands that memory back to the system after each request (large
  // blocks are mapped and unmapped, the heap top is trimmed), and the next
  // request faults it all in again, which costs more than the request's own
  // work. Keep it in the process instead: what held secrets is wiped before
  // it is freed.
  constexpr int kKeepBytes = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeepBytes);
  mallopt(M_TRIM_THRESHOLD, kKeepBytes);
  quillock::host::run_message_loop();
  return 0;
}
