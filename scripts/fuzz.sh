#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for SECONDS (default 600) from its seeds in Code/Fuzz/corpus/<target>. Inputs that
# reach new code are kept in build/fuzz/corpus/<target>, so a later run goes on from there; a finding
# (crash, failed check, leak, timeout) lands in build/fuzz/findings/<target>/ and fails the script.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

status=0
for target in FuzzDecodeBase64 FuzzConfiguration FuzzRecordFile; do
  work=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  log=build/fuzz/$target.log
  mkdir -p "$work" "$findings"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/")
  [ -f "Code/Fuzz/$target.dict" ] && options+=(-dict="Code/Fuzz/$target.dict")
  echo "== fuzz $target for ${seconds} s"
  if build/fuzz/bin/$target "${options[@]}" "$work" "Code/Fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^#[0-9]+.*DONE|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" || true
    echo "   corpus: $(find "$work" -type f | wc -l) inputs"
  else
    echo "!! $target: finding (log $log, input in $findings/)"
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
