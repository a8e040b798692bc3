// quillock-host: answers the browser extension over standard input and
// output. Takes no arguments, reads no environment, writes nothing to
// standard error, and always exits with 0.

#include <csignal>

#include "core/base/core_dumps.h"
#include "core/base/huge_pages.h"
#include "host/message_loop.h"

int main() {
  // The process holds master passwords and vault keys.
  quillock::disable_core_dumps();
  // A reader that closed our output must not kill us; writes just fail.
  std::signal(SIGPIPE, SIG_IGN);
  // Every request opens a whole vault and frees it again: keep that memory
  // in the process, on huge pages, for the next request.
  quillock::keep_heap();
  quillock::host::run_message_loop();
  return 0;
}
