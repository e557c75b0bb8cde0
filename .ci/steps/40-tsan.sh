#!/usr/bin/env bash
# Every test under ThreadSanitizer, each test case in its own process (as
# CTest runs them), so that the concurrent first use of the value metaclass
# starts in a process where nothing has touched it yet.
set -euo pipefail
cmake --workflow --preset tsan
