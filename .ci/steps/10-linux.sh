#!/usr/bin/env bash
# The README's test command, optimised with g++, then built with clang; one
# virtual X display for each run, on which the picture tests draw.
set -euo pipefail
xvfb-run -a cmake --workflow --preset default
xvfb-run -a cmake --workflow --preset clang
