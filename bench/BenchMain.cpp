/*
 * Takes Google Benchmark from parsing the command line through to shutdown.
 */
#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace zorbench {

int RunRegisteredBenchmarks(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the options it knows from argv, so any argument left is refused.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

} // namespace zorbench
