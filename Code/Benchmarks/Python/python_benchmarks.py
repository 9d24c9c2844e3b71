"""The Python module's cost beside the command line's, side by side in one run (scripts/bench.sh):

  acquire   qorhost.acquire of a simulated hour of the default system against
            qorhost acquire --simulated of the same hour without files
  npz       qorhost acquire --simulated --npz of the hour against the run without files plus writing
            the same arrays with numpy.savez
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
