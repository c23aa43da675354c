#!/usr/bin/env bash
# Builds the Debian packages (cpack -G DEB), checks what each one holds and depends on, unpacks them into
# a scratch root, starts the tool from there and builds the consumer projects against what they put there.
# The packages are left in build/packages/.
source "$(dirname "$0")/lib.sh"
bash scripts/deps.sh dpkg-dev file

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build=build/packages
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
version="$(sed -nE 's/^project\(calx-tz VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"
runtime="libcalx-tz${version%%.*}"

fail() {
  echo "packages: $*" >&2
  exit 1
}

rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release -DCALX_BUILD_TESTS=OFF \
  -DCALX_BUILD_EXAMPLES=OFF -DCALX_WERROR="$calx_werror" >/dev/null
cmake --build "$build" -j2 >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)

# The package of one name, and the files and links it holds, without its directories.
package_file() {
  local files=("$build/$1"_*.deb)
  [[ ${#files[@]} == 1 && -f "${files[0]}" ]] || fail "expected one package $1 in $build, found: ${files[*]}"
  echo "${files[0]}"
}
package_contents() { dpkg-deb -c "$(package_file "$1")" | awk '$1 !~ /^d/ {print $6}' | sort; }

check_contents() {
  local package="$1"
  shift
  diff -u <(printf '%s\n' "$@" | sort) <(package_contents "$package") ||
    fail "$package holds other files than expected (- expected, + found)"
}
check_contents "$runtime" "./usr/lib/$multiarch/libcalx-tz.so.$version" \
  "./usr/lib/$multiarch/libcalx-tz.so.${version%%.*}"
check_contents libcalx-tz-dev ./usr/include/calx/calendar.h ./usr/include/calx/format.h ./usr/include/calx/tz.h \
  "./usr/lib/$multiarch/libcalx-tz.so" "./usr/lib/$multiarch/pkgconfig/calx-tz.pc" \
  "./usr/lib/$multiarch/cmake/calx-tz/calx-tz-config.cmake" \
  "./usr/lib/$multiarch/cmake/calx-tz/calx-tz-config-version.cmake" \
  "./usr/lib/$multiarch/cmake/calx-tz/calx-tz-targets.cmake" \
  "./usr/lib/$multiarch/cmake/calx-tz/calx-tz-targets-release.cmake"
check_contents calx-tz ./usr/bin/calx-tz ./usr/share/bash-completion/completions/calx-tz \
  ./usr/share/man/man1/calx-tz.1

# Each of the dependencies $2... is named in the Depends field of package $1.
check_depends() {
  local package="$1" depends
  shift
  depends="$(dpkg-deb -f "$(package_file "$package")" Depends)"
  for wanted in "$@"; do
    [[ ", $depends," == *", $wanted"[\ ,]* ]] || fail "$package does not depend on $wanted: Depends: $depends"
  done
  echo "ok: $package depends on $depends"
}
runtime_version="$(dpkg-deb -f "$(package_file "$runtime")" Version)"
check_depends "$runtime" libc6 libstdc++6 tzdata
check_depends libcalx-tz-dev "$runtime (= $runtime_version)"
check_depends calx-tz "$runtime (= $runtime_version)" libc6 libstdc++6

root="$work/root"
for package in "$runtime" libcalx-tz-dev calx-tz; do
  dpkg-deb -x "$(package_file "$package")" "$root"
done
env -u LD_LIBRARY_PATH "$root/usr/bin/calx-tz" version >/dev/null || fail "the packaged tool does not start"
echo "ok: the packaged tool starts from $root"

bash scripts/consumers.sh --installed "$root/usr"
for package in "$build"/*.deb; do
  echo "-- $(basename "$package")"
  dpkg-deb -f "$package" Package Version Section Depends Description
done
