#pragma once

#include <cstddef>
#include <string>

namespace quillock::test_support {

// How the input reaches a host process.
struct FeedOptions {
  std::size_t chunk = 1 << 16;        // bytes per write to its standard input
  bool pause_between_chunks = false;  // so that every chunk arrives as its own read
  bool keep_input_open = false;       // do not close its input: it must end by itself
  bool close_output = false;          // close the reading end of its output first
};

struct HostRun {
  std::string out;      // everything it wrote to standard output
  std::string err;      // everything it wrote to standard error
  bool exited = false;  // ended by exit, not by a signal or our timeout
  int exit_code = -1;
};

// Starts the quillock-host program, feeds it `input`, collects its output and
// waits (at most 60 s) for it to end.
HostRun run_host(const std::string& input, const FeedOptions& options = {});

}  // namespace quillock::test_support
