/*
 * Calls keep_heap before initializing Google Benchmark from the command line, then runs the
 * selected benchmarks and returns 0.
 */
#include "bench/support/bench_main.h"

#include <benchmark/benchmark.h>

#include "core/base/huge_pages.h"

namespace quillock::bench {

int run_with_kept_heap(int argc, char** argv) {
  keep_heap();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quillock::bench
