#!/usr/bin/env bash
# The fuzz targets (clang's libFuzzer, with ASan + UBSan): the differential
# targets of the build and of the updates, and those of matvisu's JSON
# models and STEP files (the latter when Open CASCADE is installed). For
# each, every file of its seed and regression corpora once, then fuzzing
# from them: a minute each where every target has a core of its own, half a
# minute on fewer cores; the targets run side by side, one per core. A
# finding fails the step; its input is left in build/fuzz/findings/TARGET,
# to be fixed and then kept in the target's regression corpus.
set -euo pipefail
source .ci/cores.sh
cmake --preset fuzz
cmake --build --preset fuzz

# One line per target: TARGET SEED-CORPUS REGRESSION-CORPUS [libFuzzer options]
targets="ZORTreeFuzzer fuzz/corpus/seed fuzz/corpus/regression
ZORUpdateFuzzer fuzz/corpus/seed fuzz/corpus/regression
ZORMatvisuFuzzer fuzz/corpus/matvisu-seed fuzz/corpus/matvisu-regression -dict=fuzz/matvisu.dict"
if [ -x build/fuzz/fuzz/ZORStepFuzzer ]; then
  # Its reader stops a hung child after 60 s: the input's limit is above it.
  targets+="
ZORStepFuzzer fuzz/corpus/step-seed fuzz/corpus/step-regression -dict=fuzz/step.dict -timeout=90"
fi
if [ -x build/fuzz/fuzz/ZORStepStructureFuzzer ]; then
  targets+="
ZORStepStructureFuzzer fuzz/corpus/step-seed fuzz/corpus/step-regression -dict=fuzz/step.dict"
fi
count=$(wc -l <<<"$targets")
export FUZZ_SECONDS=$((count <= ZOR_CI_CORES ? 60 : 30))

# fuzz TARGET SEED-CORPUS REGRESSION-CORPUS [libFuzzer options]: its log in
# build/fuzz/logs; prints the target's name when it fails.
fuzz() {
  local target=$1 corpora=("$2" "$3")
  shift 3
  local fuzzer=build/fuzz/fuzz/$target log=build/fuzz/logs/$target.log
  local findings=build/fuzz/findings/$target work=build/fuzz/work/$target
  rm -rf "$findings" "$work"
  mkdir -p "$findings" "$work" build/fuzz/logs
  {
    echo "--- $target: every corpus file once" &&
      find "${corpora[@]}" -type f -print0 |
      xargs -0 "$fuzzer" -artifact_prefix="$findings/" "$@" &&
      echo "--- $target: $FUZZ_SECONDS s of fuzzing" &&
      "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$work" "${corpora[@]}"
  } >"$log" 2>&1 || echo "$target"
}
export -f fuzz

failed=$(xargs -P "$ZOR_CI_CORES" -L 1 bash -c 'fuzz "$@"' fuzz <<<"$targets")
for target in $(cut -d' ' -f1 <<<"$targets"); do
  cat "build/fuzz/logs/$target.log"
done
if [ -n "$failed" ]; then
  echo "findings of: $(echo $failed)" >&2
  exit 1
fi
