#!/usr/bin/env bash
# The differential fuzz target (clang's libFuzzer, with ASan + UBSan): every
# file of the seed and regression corpora once, then about a minute of
# fuzzing from them. A finding fails the step; its input is left in
# build/fuzz/findings, to be fixed and then kept in fuzz/corpus/regression.
set -euo pipefail
cmake --preset fuzz
cmake --build --preset fuzz

fuzzer=build/fuzz/fuzz/ZORTreeFuzzer
corpora=(fuzz/corpus/seed fuzz/corpus/regression)
findings=build/fuzz/findings
work=build/fuzz/work
rm -rf "$findings" "$work"
mkdir -p "$findings" "$work"

echo "--- every corpus file once"
find "${corpora[@]}" -type f -print0 |
  xargs -0 "$fuzzer" -artifact_prefix="$findings/"

echo "--- one minute of fuzzing"
"$fuzzer" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$work" "${corpora[@]}"
