#!/usr/bin/env bash
# Builds the library and the calx-tz tool (no test), then asks it about this machine's zone and a gap.
source "$(dirname "$0")/lib.sh"
bash scripts/deps.sh
cmake --preset default -DCALX_WERROR="$calx_werror" >/dev/null
cmake --build --preset default -j2 --target calx-tz-tool
build/default/tools/calx-tz/calx-tz now
build/default/tools/calx-tz/calx-tz local Europe/Berlin 2024-03-31T02:30:00
