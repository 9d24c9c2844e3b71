#!/usr/bin/env bash
# Checks the win32 module as its host sees it: a PE32 DLL that exports every entry point under its plain
# name (no stdcall decoration) and imports the host library. Usage: check-module-exports.sh MODULE.dll
set -euo pipefail
module=$1
dump=$(i686-w64-mingw32-objdump -p "$module")
status=0
grep -q 'file format pei-i386' <<<"$(i686-w64-mingw32-objdump -f "$module")" || { echo "not a PE32 module: $module"; status=1; }
grep -q 'DLL Name: RtQorApiV07.00.dll' <<<"$dump" || { echo "does not import RtQorApiV07.00.dll"; status=1; }
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump")
for name in InitDriver ExitDriver SetCallbacks DetectHardware InitHardware ResetHardware SyncHardware \
            PrepareAcquisition StartAcquisition StopAcquisition FinishAcquisition GetPacketValue SetPacketValue \
            ExecuteCommand; do
  grep -Eq "\] ${name}\$" <<<"$exports" || { echo "entry point not exported by its plain name: $name"; status=1; }
done
if grep -Eq '@[0-9]+$' <<<"$exports"; then
  echo "decorated names in the export table:"; grep -E '@[0-9]+$' <<<"$exports"; status=1
fi
[ $status -eq 0 ] && echo "exports and imports of $(basename "$module") are as the host expects"
exit $status
