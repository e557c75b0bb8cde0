#!/usr/bin/env bash
# The fuzz targets (clang's libFuzzer, with ASan + UBSan): the differential
# targets of the build and of the updates, and those of matvisu's JSON
# models and STEP files (the latter when Open CASCADE is installed). For each, every file of its seed and regression corpora once, then
# about a minute of fuzzing from them. A finding fails the step; its input is
# left in build/fuzz/findings/TARGET, to be fixed and then kept in the
# target's regression corpus.
set -euo pipefail
cmake --preset fuzz
cmake --build --preset fuzz

# fuzz TARGET SEED-CORPUS REGRESSION-CORPUS [libFuzzer options]
fuzz() {
  local target=$1 corpora=("$2" "$3")
  shift 3
  local fuzzer=build/fuzz/fuzz/$target
  local findings=build/fuzz/findings/$target work=build/fuzz/work/$target
  rm -rf "$findings" "$work"
  mkdir -p "$findings" "$work"

  echo "--- $target: every corpus file once"
  find "${corpora[@]}" -type f -print0 |
    xargs -0 "$fuzzer" -artifact_prefix="$findings/" "$@"

  echo "--- $target: one minute of fuzzing"
  "$fuzzer" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" "$work" "${corpora[@]}"
}

fuzz ZORTreeFuzzer fuzz/corpus/seed fuzz/corpus/regression
fuzz ZORUpdateFuzzer fuzz/corpus/seed fuzz/corpus/regression
fuzz ZORMatvisuFuzzer fuzz/corpus/matvisu-seed fuzz/corpus/matvisu-regression \
  -dict=fuzz/matvisu.dict
if [ -x build/fuzz/fuzz/ZORStepFuzzer ]; then
  # Its reader stops a hung child after 60 s: the input's limit is above it.
  fuzz ZORStepFuzzer fuzz/corpus/step-seed fuzz/corpus/step-regression \
    -dict=fuzz/step.dict -timeout=90
fi
if [ -x build/fuzz/fuzz/ZORStepStructureFuzzer ]; then
  fuzz ZORStepStructureFuzzer fuzz/corpus/step-seed fuzz/corpus/step-regression \
    -dict=fuzz/step.dict
fi
