#!/usr/bin/python3
"""Time and peak memory of loading configuration files of a given size, side by side with the size.

Usage: scripts/bench-configuration-load.py [--qorhost PATH] [--repetitions N] [MIB ...]

Builds files of about MIB MiB each (default 1, 10 and 100) out of the demo system that `qorhost detect`
writes: systems of up to 60000 copies of its first sawtooth channel, laid out as qorhost saves them.
Each file is shown with `qorhost show FILE` (output discarded) in a process of its own, measured by
GNU time (/usr/bin/time, Debian package "time"): a child that Python starts itself would count
Python's own memory in its peak. The figures are the medians of the repetitions. The first row is an
empty configuration: what the program takes before any file.
"""
import argparse
import copy
import json
import os
import statistics
import subprocess
import sys
import tempfile

CHANNELS_PER_SYSTEM = 60000
TIME = "/usr/bin/time"


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(command), result.returncode, result.stderr.strip()))


def build_file(seed, mib, path):
    """A configuration of about mib MiB: the seed's system, its first module holding copies of its first channel."""
    system = seed["systems"][0]
    module = system["children"][0]
    channel = module["children"][0]
    one = len(json.dumps(channel, indent=2)) + 14 * channel_lines(channel)
    count = max(1, int(mib * 1024 * 1024) // one)
    systems = []
    next_id = 1
    while count > 0:
        n = min(count, CHANNELS_PER_SYSTEM)
        count -= n
        s = copy.copy(system)
        m = copy.copy(module)
        s["id"], m["id"] = next_id, next_id + 1
        next_id += 2
        children = []
        for _ in range(n):
            c = copy.copy(channel)
            c["id"] = next_id
            c["name"] = "Sawtooth-%d" % next_id
            next_id += 1
            children.append(c)
        m["children"] = children
        s["children"] = [m]
        systems.append(s)
    document = dict(seed)
    document["systems"] = systems
    with open(path, "w") as out:
        out.write(json.dumps(document, indent=2) + "\n")


def channel_lines(channel):
    return json.dumps(channel, indent=2).count("\n") + 1


def measure(qorhost, path):
    """Wall time in seconds and peak resident memory in bytes of one `qorhost show path`."""
    result = subprocess.run([TIME, "-f", "%e %M", qorhost, "show", path], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    lines = result.stderr.strip().splitlines()
    if result.returncode != 0 or not lines:
        sys.exit("qorhost show %s failed: %s" % (path, result.stderr.strip()))
    elapsed, kibibytes = lines[-1].split()
    return float(elapsed), int(kibibytes) * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--qorhost", default=os.path.join(here, "..", "build", "native", "bin", "qorhost"))
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--generate", nargs=2, metavar=("SEED", "FILE"), help=argparse.SUPPRESS)
    parser.add_argument("mib", nargs="*", type=float, default=[1, 10, 100])
    options = parser.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit("GNU time is needed (%s, Debian package time)" % TIME)
    if options.generate:
        with open(options.generate[0]) as seed_file:
            build_file(json.load(seed_file), options.mib[0], options.generate[1])
        return

    with tempfile.TemporaryDirectory(prefix="qorhost-load-") as folder:
        seed_path = os.path.join(folder, "seed.json")
        run([options.qorhost, "new", seed_path])
        empty_path = os.path.join(folder, "empty.json")
        run([options.qorhost, "new", empty_path])
        run([options.qorhost, "detect", seed_path])

        print("| file | size (MiB) | load and show (s) | peak memory (MiB) | peak / size | above the empty file / size |")
        print("|---|---|---|---|---|---|")
        baseline = statistics.median(measure(options.qorhost, empty_path)[1] for _ in range(options.repetitions))
        print("| empty | 0.0 | - | %.1f | - | - |" % (baseline / 2**20))
        for mib in options.mib:
            path = os.path.join(folder, "c%g.json" % mib)
            run([sys.executable, os.path.abspath(__file__), "--generate", seed_path, path, "%g" % mib])
            size = os.path.getsize(path)
            runs = [measure(options.qorhost, path) for _ in range(options.repetitions)]
            elapsed = statistics.median(r[0] for r in runs)
            peak = statistics.median(r[1] for r in runs)
            print("| %g MiB | %.1f | %.2f | %.1f | %.2f | %.2f |" % (mib, size / 2**20, elapsed, peak / 2**20, peak / size,
                                                                  (peak - baseline) / size))
            os.remove(path)


if __name__ == "__main__":
    main()
