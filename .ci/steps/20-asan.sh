#!/usr/bin/env bash
# Every test under AddressSanitizer + UndefinedBehaviorSanitizer, leaks on.
set -euo pipefail
cmake --workflow --preset asan
