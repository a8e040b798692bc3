#pragma once

namespace quillock::bench {

// Runs the registered benchmarks with the programs' heap settings
// (`keep_heap`): without them every open and save faults its buffers in
// afresh, which neither program does.
int run_with_kept_heap(int argc, char** argv);

}  // namespace quillock::bench
