#!/usr/bin/env bash
# Builds the native preset and runs the benchmarks:
# - the per-sample, tick, configuration and host-side benchmarks (Google Benchmark; arguments after the
#   script's name go to it, e.g. --benchmark_filter=BM_Sample; without arguments every benchmark runs
#   five times and the medians are reported);
# - the real-time accuracy run of the default demo system (VARNEX_REALTIME_SECONDS, default 10);
# - qorhost's cost side by side, in rounds (VARNEX_ROUNDS, default 5; the median and the range of the
#   rounds are printed):
#   - a simulated hour of the default system to CSV (VARNEX_SIMULATED_SECONDS, default 3600) and a
#     CAN FD two-channel channel at 10,000 periods a second to candump + pcapng
#     (VARNEX_TRAFFIC_SECONDS, default 300), each against the same run without files plus the lean
#     writer of the same bytes (its files compared byte for byte with qorhost's);
#   - one, two and four copies of the default system in one configuration, a simulated hour each
#     without files (VARNEX_SIMULATED_SECONDS), each system's timer on a thread of its own;
#   - qorhost acquire of the default system in real time (VARNEX_CPU_SECONDS, default 20): its whole
#     process's CPU against a bare 1 ms timerfd loop started beside it;
#   - then the peak memory of qorhost at 10, 1000 and 10000 channels (a first run, which lays the
#     file out anew, and a run with the file as saved) and what a channel adds.
# - the Python module beside the command line (the same simulated hour; streaming through
#   VARNEX_STREAM_HOURS, default 24).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target VarnexBenchmarks VarnexRealTimeBenchmark VarnexSimulatedBenchmark \
  VarnexHostCostBenchmark qorhost QorHostPython VarnexDemoAcquisition
bin=build/native/bin
if [ $# -eq 0 ]; then
  set -- --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
"$bin"/VarnexBenchmarks "$@"
echo
"$bin"/VarnexRealTimeBenchmark "${VARNEX_REALTIME_SECONDS:-10}"
echo

rounds=${VARNEX_ROUNDS:-5}
hour=${VARNEX_SIMULATED_SECONDS:-3600}
traffic=${VARNEX_TRAFFIC_SECONDS:-300}
cpu=${VARNEX_CPU_SECONDS:-20}
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# The wall seconds of one simulated run ("... wall 0.62 s ...").
wall() {
  local line
  line=$("$bin"/VarnexSimulatedBenchmark "$1" "$2" | grep ' samples/s ')
  echo "$line" >&2
  echo "$line" | sed -E 's/.* wall +([0-9.]+) s .*/\1/'
}

for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  csv=$(wall csv "$hour"); nofile=$(wall nofile "$hour"); lean=$(wall csv-lean "$hour")
  echo "csv $csv $nofile $lean" >>"$results"
  files=$(wall traffic "$traffic"); bare=$(wall traffic-nofile "$traffic"); lean=$(wall traffic-lean "$traffic")
  echo "traffic $files $bare $lean" >>"$results"
  one=$(wall systems-1 "$hour"); two=$(wall systems-2 "$hour"); four=$(wall systems-4 "$hour")
  echo "systems $one $two $four" >>"$results"
  line=$("$bin"/VarnexHostCostBenchmark cpu "$cpu")
  echo "$line" >&2
  echo "$line" | sed -E 's/.*qorhost ([0-9.]+) s cpu ([0-9]+) switches +bare timer ([0-9.]+) s cpu ([0-9]+) switches.*/cpu \1 \3 \2 \4/' >>"$results"
done

# Median and range of a column of numbers, one per line; $1: the printf format of a number.
stats() {
  sort -g | awk -v f="${1:-%.2f}" '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                                        printf f " (" f " to " f ")", m, v[1], v[NR] }'
}
echo
echo "Side by side, median of $rounds rounds (range):"
for kind in csv traffic; do
  printf '%-8s with files / (without files + lean writer): %s;  wall with files %s s, without %s s, lean %s s\n' "$kind" \
    "$(awk -v k=$kind '$1 == k { print $2 / ($3 + $4) }' "$results" | stats)" \
    "$(awk -v k=$kind '$1 == k { print $2 }' "$results" | stats)" \
    "$(awk -v k=$kind '$1 == k { print $3 }' "$results" | stats)" \
    "$(awk -v k=$kind '$1 == k { print $4 }' "$results" | stats)"
done
printf 'systems side by side, an hour without files: two / one %s, four / one %s;  wall one %s s, two %s s, four %s s\n' \
  "$(awk '$1 == "systems" { print $3 / $2 }' "$results" | stats)" "$(awk '$1 == "systems" { print $4 / $2 }' "$results" | stats)" \
  "$(awk '$1 == "systems" { print $2 }' "$results" | stats)" "$(awk '$1 == "systems" { print $3 }' "$results" | stats)" \
  "$(awk '$1 == "systems" { print $4 }' "$results" | stats)"
printf 'real time, qorhost CPU / bare 1 ms timerfd loop CPU: %s;  qorhost %s s, bare %s s of CPU in %s s\n' \
  "$(awk '$1 == "cpu" { print $2 / $3 }' "$results" | stats)" "$(awk '$1 == "cpu" { print $2 }' "$results" | stats)" \
  "$(awk '$1 == "cpu" { print $3 }' "$results" | stats)" "$cpu"
printf 'real time, voluntary context switches: qorhost %s, bare timer %s\n' \
  "$(awk '$1 == "cpu" { print $4 }' "$results" | stats %d)" "$(awk '$1 == "cpu" { print $5 }' "$results" | stats %d)"
echo
for mode in nofile-dense; do "$bin"/VarnexSimulatedBenchmark "$mode" 60 | grep ' samples/s '; done
memory=$(for channels in 10 1000 10000; do "$bin"/VarnexHostCostBenchmark memory "$channels"; done)
echo "$memory"
# A channel's cost: the growth of the peak from the smallest configuration on, over the channels added.
echo "$memory" | awk 'NR == 1 { n = $2; first = $5; again = $14 }
  NR > 1 { printf "a channel from %d to %d channels: %.0f bytes, with the file as saved %.0f bytes\n", n, $2,
                  ($5 - first) * 1024 / ($2 - n), ($14 - again) * 1024 / ($2 - n) }'
echo
/usr/bin/python3 Code/Benchmarks/Python/python_benchmarks.py build/native/bin
