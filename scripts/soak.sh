#!/usr/bin/env bash
# Soak: builds the native soak program, then runs an acquisition of every channel kind on the real
# clock and timers for MINUTES (default 10) while the outputs are written at a high rate, and prints
# every channel's figures: gapless time stamps, counts as the rates predict, whole written values.
# Fails when a check does not hold. Not part of scripts/test-all.sh.
# Usage: scripts/soak.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target HardeningSoak
exec build/native/bin/HardeningSoak "$minutes"
