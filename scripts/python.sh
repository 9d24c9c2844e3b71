#!/usr/bin/env bash
# Starts Debian's python3 with the native build's qorhost module on the path (arguments go to python3):
#   scripts/python.sh               an interpreter in which `import qorhost` works
#   scripts/python.sh my_script.py  a script that uses it
# It first builds what the module needs (the module, its stubs and the plug-in, native preset), after
# installing the Debian packages when they are missing; the build's own output goes to standard
# error only when it fails, so that a script's standard output stays its own.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/native/bin"
build() {
  (cd "$root" && scripts/setup.sh && cmake --preset native &&
     cmake --build --preset native --target QorHostPython VarnexDemoAcquisition)
}
if ! log=$(build 2>&1); then
  printf '%s\n' "$log" >&2
  echo "python.sh: building the qorhost module failed (the output above)" >&2
  exit 1
fi
export PYTHONPATH="$bin${PYTHONPATH:+:$PYTHONPATH}"
exec /usr/bin/python3 "$@"
