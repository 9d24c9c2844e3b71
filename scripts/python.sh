#!/usr/bin/env bash
# Starts Debian's python3 with the native build's qorhost module on the path (arguments go to python3):
#   scripts/python.sh               an interpreter in which `import qorhost` works
#   scripts/python.sh my_script.py  a script that uses it
# Build first: cmake --preset native && cmake --build --preset native
set -euo pipefail
bin="$(cd "$(dirname "$0")/.." && pwd)/build/native/bin"
if ! compgen -G "$bin/qorhost.cpython-*.so" >/dev/null; then
  echo "python.sh: the qorhost module is not built in $bin (cmake --build --preset native)" >&2
  exit 1
fi
export PYTHONPATH="$bin${PYTHONPATH:+:$PYTHONPATH}"
exec /usr/bin/python3 "$@"
