#!/usr/bin/env bash
# Builds the library and the calx-tz tool, then asks it about this machine's zone and a gap.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j2
if [[ -x build/default/tools/calx-tz/calx-tz ]]; then
  build/default/tools/calx-tz/calx-tz now
  build/default/tools/calx-tz/calx-tz local Europe/Berlin 2024-03-31T02:30:00
else
  build/default/examples/calendar-example
fi
