#!/usr/bin/env bash
# CI stages after the AddressSanitizer suite: the suite built with clang, the consumer projects against
# fresh installs, the Debian packages, the suite under ThreadSanitizer, a short pass of every fuzz target
# over its seed corpus, and a smoke run of the benchmarks. Fails on the first failing step.
source "$(dirname "$0")/lib.sh"

# Seconds each fuzz target runs; the long runs that docs/reliability.md records are made by hand.
fuzz_seconds="${CALX_FUZZ_SECONDS:-10}"

step "consumer projects: find_package, pkg-config, FetchContent; shared and static; C++17 and C++20"
bash scripts/consumers.sh

step "Debian packages: contents, dependencies, a consumer built against them"
bash scripts/packages.sh

step "tests built with clang"
bash scripts/deps.sh clang
cmake --preset clang -DCALX_WERROR="$calx_werror" >/dev/null
cmake --build --preset clang -j2
ctest --preset clang

step "tests under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j2
ctest --preset tsan

step "fuzz targets, ${fuzz_seconds} s each over the seed corpus"
bash scripts/deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in build/fuzz/fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  mkdir -p "$work/$name/new" "$work/$name/artifacts"
  echo "-- $name"
  # New inputs go to a scratch directory first in the list; the committed corpus is only read.
  "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$name/artifacts/" "$work/$name/new" "fuzz/corpus/$name" \
    >"$work/$name/log" 2>&1 || {
    tail -n 60 "$work/$name/log"
    echo "fuzz target $name found a failure; the input is above" >&2
    exit 1
  }
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::new_units_added)' "$work/$name/log" || true
done

step "benchmarks (smoke run)"
bash scripts/deps.sh libabsl-dev
cmake --preset bench >/dev/null
cmake --build --preset bench -j2
found=0
while IFS= read -r bench; do
  found=1
  echo "-- $(basename "$bench")"
  "$bench" --benchmark_min_time=0.01
done < <(find build/bench/bench -maxdepth 1 -type f -executable ! -name compare_bench | sort)
((found)) || { echo "no benchmark executable was built" >&2; exit 1; }
echo "-- compare_bench (no timing is asserted)"
cmake --build --preset bench -j2 --target compare_bench
build/bench/bench/compare_bench --quick
