#!/usr/bin/env bash
# Every test program once under valgrind's memcheck (a debug build without
# sanitizers); any error or leak fails the step. Death tests re-execute the
# program for their child, which then runs outside valgrind: the child dies
# on purpose. Memory that Open CASCADE keeps for itself is suppressed.
set -euo pipefail
# Nodes of up to 513 sons pass every threshold of the son index; the wider
# ones (quadratic look-ups among plain values) run in the other steps.
export ZOR_WIDE_NODE_MAX_WIDTH=513
cmake --preset valgrind
cmake --build --preset valgrind

programs=$(find build/valgrind/tests -maxdepth 1 -type f -executable | sort)
[ -n "$programs" ] || { echo "no test programs found" >&2; exit 1; }
failed=0
for program in $programs; do
  echo "--- valgrind ${program##*/}"
  valgrind --quiet --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible \
    --suppressions=.ci/valgrind.supp \
    "$program" --gtest_death_test_style=threadsafe --gtest_brief=1 || failed=1
done
exit $failed
