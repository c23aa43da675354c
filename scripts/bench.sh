#!/usr/bin/env bash
# Builds the comparison with Abseil's time zones and the C library (bench preset, Release) and prints its
# table of ratios. Arguments go to the program: --quick for a few-second smoke run, --reps N.
source "$(dirname "$0")/lib.sh"
bash scripts/deps.sh libabsl-dev
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target compare_bench
build/bench/bench/compare_bench "$@"
