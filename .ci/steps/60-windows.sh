#!/usr/bin/env bash
# The 64-bit Windows DLL, cross-built with mingw-w64: every test runs under
# Wine through CTest, and so does the check of the DLL's export table. Wine's
# server is stopped afterwards, so that nothing outlives the step.
set -euo pipefail
trap 'WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
# A test that fails under Wine is run again (up to three times, see the
# windows test preset): Wine on a loaded machine has failed a run once, and
# the same test passed on every rerun. A real fault fails all three.
cmake --workflow --preset windows
