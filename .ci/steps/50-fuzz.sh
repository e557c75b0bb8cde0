#!/usr/bin/env bash
# The differential fuzz targets (clang's libFuzzer, with ASan + UBSan), the
# build's and the updates': every file of the seed and regression corpora
# once, then about a minute of fuzzing from them. A finding fails the step; its input is left in
# build/fuzz/findings, to be fixed and then kept in fuzz/corpus/regression.
set -euo pipefail
cmake --preset fuzz
cmake --build --preset fuzz

corpora=(fuzz/corpus/seed fuzz/corpus/regression)
for target in ZORTreeFuzzer ZORUpdateFuzzer; do
  fuzzer=build/fuzz/fuzz/$target
  findings=build/fuzz/findings/$target
  work=build/fuzz/work/$target
  rm -rf "$findings" "$work"
  mkdir -p "$findings" "$work"

  echo "--- $target: every corpus file once"
  find "${corpora[@]}" -type f -print0 |
    xargs -0 "$fuzzer" -artifact_prefix="$findings/"

  echo "--- $target: one minute of fuzzing"
  "$fuzzer" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "${corpora[@]}"
done
