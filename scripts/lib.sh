# shellcheck shell=bash
# The preamble of the scripts, sourced: strict mode, the repository's root as working directory, and
# the helpers they share.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# CI treats compiler warnings as errors; a developer's build shows them and goes on.
# shellcheck disable=SC2034 # read by the scripts that source this one
if [[ "${CI:-}" == true ]]; then
  calx_werror=ON
else
  calx_werror=OFF
fi

# Prints the heading of a CI step.
step() { printf '\n==== %s\n' "$*"; }
