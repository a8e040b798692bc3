// Building the desktop program's context at start-up: the fixed
// configuration, the capability and the window icon decompressed from the
// stored table (what the start-up's context thread does before the window).
#include <benchmark/benchmark.h>

#include "app/run.h"

namespace {

void BM_BuildContext(benchmark::State& state) {
  for (auto _ : state) {
    quillock::shell::Context context = quillock::app::context_thread_main();
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_BuildContext)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
