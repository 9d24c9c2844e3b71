"""The Python module's cost beside the command line's, side by side in one run (scripts/bench.sh):

  acquire   qorhost.acquire of a simulated hour of the default system against
            qorhost acquire --simulated of the same hour without files
  npz       qorhost acquire --simulated --npz of the hour against the run without files plus writing
            the same arrays with numpy.savez
  frames    Run.to_pandas() of the hour (long, long with timestamps, wide) against the same frame
            built from the Run's arrays with NumPy and pandas as a script would (checked equal)
  stream    Acquisition.read() once a simulated minute through a simulated day: the process's
            resident memory after every simulated hour (in a process of its own)

REPETITIONS rounds (default 5, VARNEX_PYTHON_REPETITIONS) run every measurement once each; the
figures are the medians of the rounds, the ratios taken per round. Every program is the native build's.
Usage: python_benchmarks.py BUILD_BIN_FOLDER [HOURS_OF_THE_STREAMED_RUN]
       python_benchmarks.py BUILD_BIN_FOLDER --stream HOURS CONFIG   (the streamed run alone)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BIN = os.path.abspath(sys.argv[1])
sys.path.insert(0, BIN)
import numpy  # noqa: E402
import qorhost  # noqa: E402

# pandas is imported by the frame measurements only: the streamed run's process stays without it.
pandas = None

QORHOST = os.path.join(BIN, "qorhost")
REPETITIONS = int(os.environ.get("VARNEX_PYTHON_REPETITIONS", "5"))
SECONDS = int(os.environ.get("VARNEX_SIMULATED_SECONDS", "3600"))
STREAM_HOURS = int(os.environ.get("VARNEX_STREAM_HOURS", "24"))


def seconds_of(run):
    begin = time.perf_counter()
    run()
    return time.perf_counter() - begin


def command_line(*arguments):
    subprocess.run([QORHOST, "acquire", *arguments], check=True, stdout=subprocess.DEVNULL)


def resident_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def number_arrays(run):
    numbers = [channel for channel in run.channels if channel["kind"] == "number"]
    return numbers, [run.samples(channel["id"]) for channel in numbers]


def long_from_arrays(run, timestamps=False):
    """The long frame from the arrays: concatenated, a stable sort on the ticks, the names a category."""
    numbers, arrays = number_arrays(run)
    counts = [len(array) for array in arrays]
    ticks = numpy.concatenate([array["ticks"] for array in arrays])
    order = numpy.argsort(ticks, kind="stable")
    names = [channel["name"] for channel in numbers]
    categories = list(dict.fromkeys(names))
    codes = numpy.repeat(numpy.array([categories.index(name) for name in names], dtype=numpy.int8), counts)
    columns = {"time": numpy.concatenate([array["time"] for array in arrays])[order]}
    sorted_ticks = ticks[order]
    if timestamps:
        columns["timestamp"] = pandas.to_datetime(run.start) + pandas.to_timedelta((sorted_ticks - sorted_ticks[0]) * 100,
                                                                                   unit="ns")
    columns["ticks"] = sorted_ticks
    columns["channel"] = numpy.repeat(numpy.array([c["id"] for c in numbers], dtype=numpy.uint32), counts)[order]
    columns["name"] = pandas.Categorical.from_codes(codes[order], categories=categories)
    columns["value"] = numpy.concatenate([array["value"] for array in arrays], dtype=numpy.float64)[order]
    return pandas.DataFrame(columns, copy=False)


def wide_from_arrays(run):
    """The wide frame from the arrays: the union of the time stamps (numpy.unique), each channel's
    values put in its column's rows (numpy.searchsorted), NaN elsewhere."""
    numbers, arrays = number_arrays(run)
    ticks, first = numpy.unique(numpy.concatenate([array["ticks"] for array in arrays]), return_index=True)
    table = numpy.full((len(ticks), len(arrays)), numpy.nan)
    for column, array in enumerate(arrays):
        table[numpy.searchsorted(ticks, array["ticks"]), column] = array["value"]
    time = numpy.concatenate([array["time"] for array in arrays])[first]
    return pandas.DataFrame(table, index=pandas.Index(time, name="time"), columns=[c["name"] for c in numbers])


def wide_by_joining(run):
    """The same as a script often builds it: a Series per channel indexed by time, joined side by side."""
    numbers, arrays = number_arrays(run)
    series = [pandas.Series(array["value"].astype(numpy.float64), index=pandas.Index(array["time"], name="time"),
                            name=channel["name"]) for channel, array in zip(numbers, arrays)]
    return pandas.concat(series, axis=1).sort_index()


def frames(run, rounds):
    """The frame measurements: to_pandas against the frame from the arrays, round by round."""
    global pandas
    import pandas
    import pandas.testing
    cases = [("long", lambda: run.to_pandas(), lambda: long_from_arrays(run)),
             ("timestamps", lambda: run.to_pandas(timestamps=True), lambda: long_from_arrays(run, True)),
             ("wide", lambda: run.to_pandas(wide=True), lambda: wide_from_arrays(run)),
             ("wide/join", lambda: run.to_pandas(wide=True), lambda: wide_by_joining(run))]
    for name, mine, reference in cases:
        pandas.testing.assert_frame_equal(mine(), reference(), check_freq=False)
    for entry in rounds:
        for name, mine, reference in cases:
            entry[f"{name}_module"] = seconds_of(mine)
            entry[f"{name}_arrays"] = seconds_of(reference)
            entry[f"{name}_ratio"] = entry[f"{name}_module"] / entry[f"{name}_arrays"]
    return [name for name, _, _ in cases]


def main():
    folder = tempfile.mkdtemp(prefix="qorhost-bench-")
    config = os.path.join(folder, "config.json")
    subprocess.run([QORHOST, "new", config], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([QORHOST, "detect", config], check=True, stdout=subprocess.DEVNULL)
    hour = ["--simulated", "--start", "0", "--seconds", str(SECONDS), config]
    npz = os.path.join(folder, "hour.npz")
    arrays_file = os.path.join(folder, "arrays.npz")

    run = qorhost.acquire(config, SECONDS, simulated=True, start=0)
    samples = sum(len(run.samples(channel["id"])) for channel in run.channels)
    arrays = {f"samples_{channel['id']}": run.samples(channel["id"]) for channel in run.channels}

    # Round by round, each run beside the others of its round: a loaded machine slows a whole round,
    # and the ratios are taken per round.
    rounds = []
    for _ in range(REPETITIONS):
        cli = seconds_of(lambda: command_line(*hour))
        module = seconds_of(lambda: qorhost.acquire(config, SECONDS, simulated=True, start=0))
        with_npz = seconds_of(lambda: command_line(*hour, "--npz", npz))
        savez = seconds_of(lambda: numpy.savez(arrays_file, **arrays))
        rounds.append({"cli": cli, "module": module, "npz": with_npz, "savez": savez,
                       "module_ratio": module / cli, "npz_ratio": with_npz / (cli + savez)})
    frame_cases = frames(run, rounds)
    rows = len(run.to_pandas())
    wide_rows = len(run.to_pandas(wide=True))
    del run, arrays

    def median(key):
        return statistics.median(entry[key] for entry in rounds)

    def spread(key):
        return f"{min(entry[key] for entry in rounds):.2f} to {max(entry[key] for entry in rounds):.2f}"

    print(f"simulated {SECONDS} s of the default system: {samples} samples; medians of {REPETITIONS} rounds")
    print(f"  acquire  qorhost acquire (no files)        {median('cli'):8.3f} s")
    print(f"           qorhost.acquire                   {median('module'):8.3f} s   "
          f"{median('module_ratio'):5.2f} x the command line ({spread('module_ratio')})")
    print(f"  npz      qorhost acquire --npz             {median('npz'):8.3f} s   {os.path.getsize(npz) / 2**20:7.1f} MiB")
    print(f"           no files + numpy.savez            {median('cli') + median('savez'):8.3f} s   "
          f"(savez {median('savez'):.3f} s)   {median('npz_ratio'):5.2f} x ({spread('npz_ratio')})")
    print(f"  frames   {rows} rows long, {wide_rows} rows wide")
    for name in frame_cases:
        print(f"           to_pandas {name:<10}  {median(name + '_module'):8.3f} s   from the arrays "
              f"{median(name + '_arrays'):8.3f} s   {median(name + '_ratio'):5.2f} x ({spread(name + '_ratio')})")

    subprocess.run([sys.executable, __file__, BIN, "--stream", str(STREAM_HOURS), config], check=True)
    shutil.rmtree(folder)


def stream(hours, config):
    readings = []
    rows = 0
    with qorhost.Acquisition(config, simulated=True, start=0) as acquisition:
        for minute in range(hours * 60):
            acquisition.advance(60.0)
            rows += sum(len(block) for block in acquisition.read().values())
            if minute % 60 == 59:
                readings.append(resident_mib())
    shown = ", ".join(f"{hour + 1} h {readings[hour]:.1f}" for hour in sorted({0, len(readings) // 4, len(readings) // 2,
                                                                                 len(readings) - 1}))
    print(f"  stream   read() once a simulated minute for {hours} h: {rows} samples; resident memory "
          f"{min(readings):.1f} to {max(readings):.1f} MiB after each hour ({shown})")


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--stream":
        stream(int(sys.argv[3]), sys.argv[4])
    else:
        main()
