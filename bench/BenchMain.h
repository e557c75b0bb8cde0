// What every benchmark program's main does once its benchmarks are
// registered.
#pragma once

namespace zorbench {

/// Runs the registered benchmarks as the command line asks (Google
/// Benchmark's options): 1, running nothing, when an option is not one of
/// them; 0 otherwise.
int RunRegisteredBenchmarks(int argc, char **argv);

} // namespace zorbench
