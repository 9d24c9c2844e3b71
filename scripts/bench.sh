#!/usr/bin/env bash
# Builds the native preset and runs the benchmarks: the per-sample, tick, configuration and host-side
# benchmarks (Google Benchmark; arguments after the script's name go to it, e.g.
# --benchmark_filter=BM_Sample; without arguments every benchmark runs five times and the medians are
# reported), then the real-time accuracy run of the default demo system (VARNEX_REALTIME_SECONDS,
# default 10).
# Then simulated runs against their writers' own cost (VARNEX_SIMULATED_SECONDS, default 3600, and
# VARNEX_TRAFFIC_SECONDS for the 10,000-period traffic channel, default 60), and the Python module
# beside the command line (the same hour; streaming through VARNEX_STREAM_HOURS, default 24).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target VarnexBenchmarks VarnexRealTimeBenchmark VarnexSimulatedBenchmark qorhost \
  QorHostPython VarnexDemoAcquisition
if [ $# -eq 0 ]; then
  set -- --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
build/native/bin/VarnexBenchmarks "$@"
echo
build/native/bin/VarnexRealTimeBenchmark "${VARNEX_REALTIME_SECONDS:-10}"
echo
for mode in csv csv-floor nofile nofile-dense traffic traffic-floor; do
  case $mode in
    traffic*|nofile-dense) seconds=${VARNEX_TRAFFIC_SECONDS:-60} ;;
    *) seconds=${VARNEX_SIMULATED_SECONDS:-3600} ;;
  esac
  build/native/bin/VarnexSimulatedBenchmark "$mode" "$seconds" | grep ' samples/s '
done
echo
/usr/bin/python3 Code/Benchmarks/Python/python_benchmarks.py build/native/bin
