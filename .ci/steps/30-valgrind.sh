#!/usr/bin/env bash
# Every test program under valgrind's memcheck (a debug build without
# sanitizers); any error or leak fails the step. Each program runs as one
# gtest shard per core, all shards side by side, so that the longest program
# no longer sets the step's time. Death tests re-execute the program for
# their child, which then runs outside valgrind: the child dies on purpose.
# Memory that Open CASCADE keeps for itself is suppressed.
set -euo pipefail
source .ci/cores.sh
# Nodes of up to 513 sons pass every threshold of the son index; the wider
# ones (quadratic look-ups among plain values) run in the other steps.
export ZOR_WIDE_NODE_MAX_WIDTH=513
# A thousand of the edit differential's 10,000 scripts, which the other
# steps run whole.
export ZOR_DIFFERENTIAL_SCRIPTS=1000
cmake --preset valgrind
cmake --build --preset valgrind

programs=$(find build/valgrind/tests -maxdepth 1 -type f -executable | sort)
[ -n "$programs" ] || { echo "no test programs found" >&2; exit 1; }
logs=build/valgrind/memcheck
rm -rf "$logs"
mkdir -p "$logs"

# shard PROGRAM INDEX: one shard under memcheck, its output in $logs; prints
# the shard's name when it fails.
shard() {
  local log="$logs/${1##*/}.$2.log"
  GTEST_TOTAL_SHARDS=$ZOR_CI_CORES GTEST_SHARD_INDEX=$2 \
    valgrind --quiet --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible \
    --suppressions=.ci/valgrind.supp \
    "$1" --gtest_death_test_style=threadsafe --gtest_brief=1 >"$log" 2>&1 ||
    echo "${1##*/} shard $2 of $ZOR_CI_CORES (status $?)"
}
export -f shard
export logs

failed=$(for program in $programs; do
  for ((index = 0; index < ZOR_CI_CORES; index++)); do echo "$program $index"; done
done | xargs -P "$ZOR_CI_CORES" -L 1 bash -c 'shard "$0" "$1"')
echo "$(echo "$programs" | wc -l) programs, $ZOR_CI_CORES shards each, under valgrind"
if [ -n "$failed" ]; then
  while read -r program _ index _; do
    echo "--- valgrind $program shard $index"
    cat "$logs/$program.$index.log"
  done <<<"$failed"
  printf 'failed under valgrind:\n%s\n' "$failed" >&2
  exit 1
fi
