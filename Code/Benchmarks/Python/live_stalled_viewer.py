#!/usr/bin/env python3
"""What a live page costs a run, and what a viewer that stops reading costs it: the same simulated
run of the default demo system (as fast as the machine goes, CSV written) without --live, with
--live and no viewer, and with --live and a viewer that completes the handshake and then never
reads. Prints, the best of REPEATS each, the real seconds that the run took (qorhost's "Simulated
... in ... s") and the whole process's, for docs/benchmarks.md.

Usage: live_stalled_viewer.py QORHOST [SIMULATED_SECONDS] [REPEATS]"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tests", "Live"))
from live_page_test import stalled_viewer  # noqa: E402


def one_run(qorhost, config, folder, seconds, live, stall):
    arguments = [qorhost, "acquire", config, "--simulated", "--seconds", str(seconds), "--csv",
                 os.path.join(folder, "out.csv")]
    if live:
        arguments += ["--live", "0"]
    began = time.monotonic()
    run = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    viewer = None
    if live:
        found = re.match(r"Live view: (http://[0-9.]+:\d+)/\?token=([0-9A-F]+)", run.stdout.readline())
        if stall:
            viewer = stalled_viewer(found.group(1), found.group(2))
    out, err = run.communicate()
    took = time.monotonic() - began
    if viewer is not None:
        viewer.close()
    simulated = re.search(r"Simulated [0-9.]+ s in ([0-9.]+) s", out)
    if run.returncode != 0 or not simulated:
        raise SystemExit("the run failed: " + err)
    return float(simulated.group(1)), took


def main():
    qorhost = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 600
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    folder = tempfile.mkdtemp(prefix="qorhost-live-bench-")
    try:
        config = os.path.join(folder, "demo.json")
        subprocess.run([qorhost, "new", config], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([qorhost, "detect", config], check=True, stdout=subprocess.DEVNULL)
        cases = [("without --live", False, False), ("--live, no viewer", True, False),
                 ("--live, a stalled viewer", True, True)]
        print("| %g s of simulated time, --csv | the run (s) | the process (s) |" % seconds)
        print("|---|---:|---:|")
        for name, live, stall in cases:
            times = [one_run(qorhost, config, folder, seconds, live, stall) for _ in range(repeats)]
            print("| %s | %.2f | %.2f |" % (name, min(t[0] for t in times), min(t[1] for t in times)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
