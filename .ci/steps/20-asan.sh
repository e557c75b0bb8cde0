#!/usr/bin/env bash
# Every test under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# allocation-failure sweep once more on its own, to show how many failure
# points each of its scenarios tried.
set -euo pipefail
cmake --workflow --preset asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build/asan/tests/AllocationFailureSweep --gtest_brief=1
