#!/usr/bin/env bash
# The demo on a fresh checkout: installs what the build needs, builds qorhost and the plug-in (native
# preset), creates a configuration, detects the demo system into it, shows it, acquires a few seconds
# with every sample written to a CSV file and an HTML report, and prints the summary.
# Usage: scripts/demo.sh [FOLDER] [SECONDS]   (defaults: out/demo, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

folder=${1:-out/demo}
seconds=${2:-3}
cmake --preset native >/dev/null
cmake --build --preset native --target qorhost

qorhost=build/native/bin/qorhost
config=$folder/demo.json
mkdir -p "$folder"
# Detection adds one more demo system to a file each time it runs: start from an empty configuration.
rm -f "$config"
"$qorhost" new "$config"
"$qorhost" detect "$config"
"$qorhost" show "$config"
"$qorhost" acquire "$config" --seconds "$seconds" --csv "$folder/samples.csv" --report "$folder/report.html"
echo "The samples are in $folder/samples.csv, their charts in $folder/report.html; the configuration is $config."
