// quillock-host: answers the browser extension over standard input and
// output. Takes no arguments, reads no environment, writes nothing to
// standard error, and always exits with 0.

#include <csignal>

#include "host/message_loop.h"

int main() {
  // A reader that closed our output must not kill us; writes just fail.
  std::signal(SIGPIPE, SIG_IGN);
  quillock::host::run_message_loop();
  return 0;
}
