#!/usr/bin/env bash
# Builds everything with the default preset and runs the whole test suite.
source "$(dirname "$0")/lib.sh"
bash scripts/deps.sh
cmake --preset default -DCALX_WERROR="$calx_werror" >/dev/null
cmake --build --preset default -j2
ctest --preset default
