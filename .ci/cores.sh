# Sourced by .ci/run and its steps: ZOR_CI_CORES is how many cores the run
# may use (those this process may be scheduled on, so `taskset -c 0,1 bash
# .ci/run` counts 2), unless the caller set it.
ZOR_CI_CORES="${ZOR_CI_CORES:-$(nproc)}"
export ZOR_CI_CORES
