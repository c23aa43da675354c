#!/usr/bin/env bash
# Builds and runs the consumer projects of tests/consumers the way the README tells users to: with
# find_package and with pkg-config against fresh installs in temporary prefixes, and with FetchContent
# from this clone's HEAD; each with the shared and with the static library, as C++17 and as C++20.
# Also checks that the static library lets out the same names as the shared one, and that the tool
# installed in a prefix of its own starts.
#   consumers.sh --installed PREFIX   builds and runs the find_package and pkg-config consumers, as C++17
#                                     and C++20, against the libcalx-tz already installed in PREFIX
source "$(dirname "$0")/lib.sh"
bash scripts/deps.sh pkgconf git

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
consumers="$PWD/tests/consumers"

fail() {
  echo "consumers: $*" >&2
  exit 1
}

# Runs the consumer and the calendar-only program built in $1 as C++$2 and compares what they print.
check_programs() {
  local dir="$1" standard="$2" expected
  case "$standard" in
    17) expected=201703 ;;
    20) expected=202002 ;;
  esac
  diff -u <(printf '%s\n' "calendar: 2024-02-29 is day 19782" \
    "zone: from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST" \
    "standard: $expected") <("$dir/consumer") || fail "$dir/consumer printed the lines marked + above"
  [[ "$("$dir/calendar")" == "calendar only: the day after 2024-02-28 is 2024-02-29" ]] ||
    fail "$dir/calendar printed: $("$dir/calendar")"
  echo "ok: $dir"
}

# The value of BUILD_SHARED_LIBS for a library of kind $1, shared or static.
shared_libs() {
  if [[ "$1" == static ]]; then echo OFF; else echo ON; fi
}

# Configures, builds and installs the library into a prefix of its own: $1 is shared or static.
install_library() {
  local kind="$1" shared
  shared="$(shared_libs "$kind")"
  # No build type: the default must be an optimised build.
  cmake -S . -B "$work/build-$kind" -DBUILD_SHARED_LIBS="$shared" -DCALX_BUILD_TOOLS="$shared" \
    -DCALX_BUILD_TESTS=OFF -DCALX_BUILD_EXAMPLES=OFF -DCALX_WERROR="$calx_werror" >/dev/null
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$work/build-$kind/CMakeCache.txt" ||
    fail "a build configured without a build type is not Release"
  cmake --build "$work/build-$kind" -j2 >/dev/null
  cmake --install "$work/build-$kind" --prefix "$work/prefix-$kind" >/dev/null
}

# The static archive's names of calx with default visibility are the shared library's exports, and
# none of its internal symbols is global any more.
check_static_exports() {
  local shared="$work/prefix-shared/lib/libcalx-tz.so" static="$work/prefix-static/lib/libcalx-tz.a"
  local calx_names='^_Z(T[ISV])?NK?4calx'
  nm -D --defined-only "$shared" | awk '{print $3}' | grep -E "$calx_names" | sort -u >"$work/shared-names"
  readelf -sW "$static" | awk '$7 != "UND" && $5 != "LOCAL" && $6 == "DEFAULT" {print $8}' |
    grep -E "$calx_names" | sort -u >"$work/static-names"
  diff -u "$work/shared-names" "$work/static-names" ||
    fail "the static library lets out other names of calx than the shared one (- shared, + static)"
  local internals
  internals="$(readelf -sW "$static" | awk '$7 != "UND" && $5 == "GLOBAL" && $6 == "HIDDEN" {print $8}')"
  [[ -z "$internals" ]] || fail "internal symbols left global in $static: $internals"
  echo "ok: $static lets out the $(wc -l <"$work/shared-names") names of calx that the shared library exports"
}

# Builds the find_package and the pkg-config consumer as C++$2 against the library installed in prefix $1,
# and runs them.
check_installed() {
  local prefix="$1" standard="$2" pc_file libdir pc_flags=() name
  pc_file="$(find "$prefix" -name calx-tz.pc -path '*/pkgconfig/*')"
  [[ -f "$pc_file" ]] || fail "no pkgconfig/calx-tz.pc in $prefix"
  libdir="$(dirname "$(dirname "$pc_file")")"
  [[ -f "$libdir/libcalx-tz.a" ]] && pc_flags=(--static)
  local cflags
  cflags="$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags calx-tz)"
  [[ "$cflags" != *-std=* ]] || fail "$pc_file sets the language standard: $cflags"
  name="$(basename "$prefix")-$standard"

  cmake -S "$consumers/find-package" -B "$work/find-package-$name" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_STANDARD="$standard" -DCMAKE_CXX_EXTENSIONS=OFF >/dev/null
  cmake --build "$work/find-package-$name" -j2 >/dev/null
  check_programs "$work/find-package-$name" "$standard"

  mkdir -p "$work/pkg-config-$name"
  PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$work/pkg-config-$name" -f "$consumers/pkg-config/Makefile" \
    CXXSTD="c++$standard" PKG_CONFIG_FLAGS="${pc_flags[*]}"
  LD_LIBRARY_PATH="$libdir" check_programs "$work/pkg-config-$name" "$standard"
}

if [[ "${1:-}" == --installed ]]; then
  for standard in 17 20; do
    check_installed "$2" "$standard"
  done
  exit 0
fi

for kind in shared static; do
  install_library "$kind"
  for standard in 17 20; do
    check_installed "$work/prefix-$kind" "$standard"
  done
done
check_static_exports

# The tool installed in a prefix that no loader searches finds the library through its run path.
env -u LD_LIBRARY_PATH "$work/prefix-shared/bin/calx-tz" version >/dev/null ||
  fail "the tool installed in $work/prefix-shared does not start"
echo "ok: $work/prefix-shared/bin/calx-tz starts"

# FetchContent takes what is committed; say so when the work tree has more.
if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
  echo "note: FetchContent builds the committed HEAD, without the uncommitted changes of this work tree"
fi
for kind in shared static; do
  for standard in 17 20; do
    build="$work/fetch-content-$kind-$standard"
    cmake -S "$consumers/fetch-content" -B "$build" -DCALX_TZ_REPOSITORY="file://$PWD" \
      -DCALX_TZ_TAG="$(git rev-parse HEAD)" -DBUILD_SHARED_LIBS="$(shared_libs "$kind")" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_STANDARD="$standard" -DCMAKE_CXX_EXTENSIONS=OFF >/dev/null
    cmake --build "$build" -j2 >/dev/null
    # A subproject builds the library and nothing else of its own.
    built="$(find "$build/_deps/calx-tz-build" -type f \( -name '*.a' -o -perm -u+x \) ! -name 'libcalx-tz.*')"
    [[ -z "$built" ]] || fail "FetchContent built more than the library: $built"
    check_programs "$build" "$standard"
  done
done
