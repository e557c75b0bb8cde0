#!/usr/bin/env bash
# The README's test command, optimised with g++, then built with clang.
set -euo pipefail
cmake --workflow --preset default
cmake --workflow --preset clang
