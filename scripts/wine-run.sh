#!/usr/bin/env bash
# Runs a win32 program under wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is created once (serialised with a lock, since CTest starts programs in parallel) and a
# persistent wineserver keeps later starts fast. The program's exit code is passed through.
#
# Wine starts its own service processes beside the first program of a session, and they inherit that
# program's standard output and error. Left so, they would hold CTest's pipe open until the server
# ends, and every test would seem to run as long as the server persists. The program's output
# therefore goes to files that the script prints when the program has ended.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=

if [ ! -f "$prefix/.varnex-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.varnex-ready" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver -w || true
      touch "$prefix/.varnex-ready"
    fi
  ) 9>"$prefix.lock"
fi
wineserver -p60 >/dev/null 2>&1 || true

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" || status=$?
# 139 is wine's own process dying of SIGSEGV; a crash inside the Windows program ends with its
# exception code instead. Seen rarely while many programs start at once on a new prefix: the program
# runs once more, and says so.
if [ "$status" -eq 139 ]; then
  echo "wine-run.sh: wine itself crashed (SIGSEGV) running $1; running it once more" >&2
  status=0
  wine "$@" >"$out" 2>>"$err" || status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
