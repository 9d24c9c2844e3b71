"""import qorhost against the command line: the same simulated runs give the same samples, records
and summary; streaming, writes, failures, the .npz file, real time and Ctrl-C."""
import io
import json
import os
import signal
import subprocess
import sys

import numpy
import pytest

import qorhost
from conftest import PROGRAM, START, cli, cli_message, read_csv
import npz_rows

SECONDS = 3
ANALOG_OUTPUT = 13  # uint16, 50 samples per second, in the default system
SAWTOOTH = 3        # double, 100 samples per second


@pytest.fixture(scope="module")
def cli_run(default_config, tmp_path_factory):
    """The command line's simulated run: its CSV, .npz and printed summary."""
    folder = tmp_path_factory.mktemp("cli")
    result = cli("acquire", default_config, "--simulated", "--start", START, "--seconds", SECONDS,
                 "--csv", folder / "out.csv", "--npz", folder / "out.npz")
    assert result.returncode == 0, result.stderr
    return {"csv": read_csv(folder / "out.csv"), "npz": folder / "out.npz", "out": result.stdout}


@pytest.fixture(scope="module")
def module_run(default_config):
    return qorhost.acquire(default_config, SECONDS, simulated=True, start=START)


def test_samples_and_summary_equal_the_command_lines(cli_run, module_run):
    csv = cli_run["csv"]
    numbers = [channel for channel in module_run.channels if channel["kind"] == "number"]
    assert sorted(channel["id"] for channel in numbers) == sorted(csv)
    for channel in numbers:
        samples = module_run.samples(channel["id"])
        assert samples.dtype.names == ("ticks", "time", "value")
        rows = csv[channel["id"]]
        assert [int(ticks) for ticks in samples["ticks"]] == [ticks for _, ticks, _ in rows]
        assert list(samples["time"]) == [float(time) for time, _, _ in rows]
        # Exact: the CSV holds the shortest text that reads back as the same double.
        assert [float(value) for value in samples["value"]] == [float(value) for _, _, value in rows]
        assert samples["value"].dtype == {"double": "float64", "uint8": "uint8", "uint16": "uint16"}[channel["type"]]
    assert numpy.array_equal(module_run.samples("Sawtooth-1"), module_run.samples(SAWTOOTH))
    # The summary: the rows that the command line printed, as numbers.
    printed = cli_run["out"].splitlines()
    assert len(module_run.summary) == len(numbers)
    for row in module_run.summary:
        line = next(line for line in printed if line.split()[:1] == [str(row["channel"])])
        name = row["name"].split()
        cells = line.split()[1 + len(name):]
        assert line.split()[1:1 + len(name)] == name
        assert [int(cell) for cell in cells[0:2]] == [row["delivered"], row["predicted"]]
        assert [float(cell) for cell in cells[2:6]] == [row["first"], row["last"], row["minimum"], row["maximum"]]
        assert (row["records"], row["records_by_kind"], row["unit"]) == (None, {}, "")


def test_records_equal_the_command_lines(traffic_config, tmp_path):
    result = cli("acquire", traffic_config, "--simulated", "--start", START, "--seconds", 1,
                 "--csv", tmp_path / "out.csv", "--npz", tmp_path / "out.npz")
    assert result.returncode == 0, result.stderr
    run = qorhost.acquire(traffic_config, 1, simulated=True, start=START)
    records = run.records(102)
    assert {"kind", "channel", "identifier", "flags", "dlc", "data"} <= set(records.dtype.names)
    with numpy.load(tmp_path / "out.npz", allow_pickle=False) as archive:
        (table,) = npz_rows.channels(archive)
    rows = read_csv(tmp_path / "out.csv")[102]
    assert len(records) == len(rows)
    for record, (time, ticks, value) in zip(records, rows):
        assert (int(record["ticks"]), float(record["time"])) == (ticks, float(time))
        assert npz_rows.delivered_bytes(table, record).hex().upper() == value
    kinds = {int(kind) & ~0x40 for kind in records["kind"]}
    assert {0x01, 0x02, 0x20} <= kinds, "data, transmit and statistic records"


def test_acquisitions_in_one_process_give_the_same_arrays_as_another_process(two_traffic_systems_config, tmp_path):
    """Each system draws its own sequence from its timer's start: a notebook reproduces its own run,
    and the command line's archive holds the same arrays."""
    runs = [qorhost.acquire(two_traffic_systems_config, 2, simulated=True, start=START) for _ in range(3)]
    result = cli("acquire", two_traffic_systems_config, "--simulated", "--start", START, "--seconds", 2,
                 "--npz", tmp_path / "out.npz")
    assert result.returncode == 0, result.stderr
    archive = qorhost.load(tmp_path / "out.npz")
    for channel in (202, 302):
        first = runs[0].records(channel)
        assert len(first) > 400
        assert numpy.all(numpy.diff(first["ticks"].astype(numpy.int64)) >= 0), "in time order"
        for run in runs[1:]:
            assert numpy.array_equal(run.records(channel), first)
        assert numpy.array_equal(archive.records(channel), first)


def test_npz_read_by_numpy_alone_equals_the_modules_arrays(cli_run, module_run, default_config):
    loaded = qorhost.load(cli_run["npz"])
    assert loaded.channels == module_run.channels
    assert loaded.summary == module_run.summary
    with numpy.load(cli_run["npz"], allow_pickle=False) as archive:
        for channel in module_run.channels:
            mine = module_run.samples(channel["id"])
            assert numpy.array_equal(archive[f"samples_{channel['id']}"], mine)
            assert numpy.array_equal(loaded.samples(channel["id"]), mine)
            assert archive[f"samples_{channel['id']}"].dtype == mine.dtype
    assert os.path.getsize(cli_run["npz"]) < os.path.getsize(cli_run["npz"].with_suffix(".csv"))
    # To standard output, with the rows waiting in the temporary folder: the same arrays.
    piped = subprocess.run([PROGRAM, "acquire", str(default_config), "--simulated", "--start", str(START),
                            "--seconds", str(SECONDS), "--npz", "-"], capture_output=True)
    assert piped.returncode == 0, piped.stderr
    with numpy.load(io.BytesIO(piped.stdout), allow_pickle=False) as archive:
        for channel in module_run.channels:
            assert numpy.array_equal(archive[f"samples_{channel['id']}"], module_run.samples(channel["id"]))
    with pytest.raises(qorhost.Error, match="out.csv: not an archive of qorhost acquire --npz"):
        qorhost.load(cli_run["npz"].with_suffix(".csv"))


def test_streaming_in_one_second_steps_equals_one_run(default_config, module_run):
    pieces = {}
    with qorhost.Acquisition(default_config, simulated=True, start=START) as acquisition:
        for _ in range(SECONDS):
            acquisition.advance(1.0)
            for channel, rows in acquisition.read().items():
                pieces.setdefault(channel, []).append(rows)
    for channel in module_run.channels:
        streamed = numpy.concatenate(pieces[channel["id"]])
        assert numpy.array_equal(streamed, module_run.samples(channel["id"])), channel["name"]


def test_a_write_reaches_the_output_channel_from_the_next_sample_on(default_config, tmp_path):
    with qorhost.Acquisition(default_config, simulated=True, start=START) as acquisition:
        acquisition.advance(1.0)
        acquisition.write(ANALOG_OUTPUT, b"\x34\x12")
        acquisition.advance(1.0)
        samples = acquisition.read()[ANALOG_OUTPUT]
    written = samples["ticks"][0] + 10_000_000  # the first sample comes at the start
    assert set(samples["value"][samples["ticks"] <= written]) == {0}
    assert set(samples["value"][samples["ticks"] > written]) == {0x1234}
    # As --write at the same second: the same samples.
    result = cli("acquire", default_config, "--simulated", "--start", START, "--seconds", 2,
                 "--write", f"{ANALOG_OUTPUT}=3412@1", "--csv", tmp_path / "out.csv")
    assert result.returncode == 0, result.stderr
    run = qorhost.acquire(default_config, 2, simulated=True, start=START, writes=[(1.0, ANALOG_OUTPUT, b"\x34\x12")])
    rows = read_csv(tmp_path / "out.csv")[ANALOG_OUTPUT]
    assert [(int(t), int(v)) for t, v in zip(run.samples(ANALOG_OUTPUT)["ticks"], run.samples(ANALOG_OUTPUT)["value"])] \
        == [(ticks, int(value)) for _, ticks, value in rows]
    assert numpy.array_equal(run.samples(ANALOG_OUTPUT), samples)


def test_to_pandas_gives_the_csvs_long_form(module_run, cli_run):
    frame = module_run.to_pandas()
    assert list(frame.columns) == ["time", "ticks", "channel", "name", "value"]
    assert len(frame) == sum(len(rows) for rows in cli_run["csv"].values())
    sawtooth = frame[frame["channel"] == SAWTOOTH]
    assert list(sawtooth["value"]) == list(module_run.samples(SAWTOOTH)["value"])
    assert frame["ticks"].is_monotonic_increasing


@pytest.mark.parametrize("call, arguments", [
    ("show", ["missing.json"]),
    ("init", ["missing.json"]),
    ("new", ["{config}"]),
    ("acquire", ["{config}", "--module", "/nonexistent/plugin.so", "--seconds", "1"]),
])
def test_failures_are_errors_with_the_command_lines_message(call, arguments, default_config, tmp_path, monkeypatch):
    arguments = [str(default_config) if argument == "{config}" else argument for argument in arguments]
    result = cli(call, *arguments, cwd=tmp_path)
    assert result.returncode != 0
    positional = [arguments[0]]
    keywords = {}
    if "--module" in arguments:
        keywords["module"] = arguments[arguments.index("--module") + 1]
    if call == "acquire":
        positional.append(1)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(qorhost.Error) as raised:
        getattr(qorhost, call)(*positional, **keywords)
    assert str(raised.value) == cli_message(result)
    assert raised.value.code == result.returncode


@pytest.mark.parametrize("call, error", [
    (lambda c: qorhost.acquire(c, -1), ValueError),
    (lambda c: qorhost.acquire(c, "one"), TypeError),
    (lambda c: qorhost.acquire(c, 1, start=5), ValueError),
    (lambda c: qorhost.acquire(c, 1, simulated=True, start=1.5), TypeError),
    (lambda c: qorhost.acquire(c, 1, writes=[(0.5, 13, b"")]), ValueError),
    (lambda c: qorhost.acquire(c, 1, writes=[(0.5, 13, bytes(9))]), ValueError),
    (lambda c: qorhost.acquire(c, 1, writes=[(1.0, 13, b"\x01")]), ValueError),
    (lambda c: qorhost.acquire(c, 1, writes=[(0.5, 13, "01")]), TypeError),
    (lambda c: qorhost.acquire(c, 1, writes=[("0.5", 13, b"\x01")]), TypeError),
    (lambda c: qorhost.acquire(c, 1, writes=[(0.5, -13, b"\x01")]), ValueError),
    (lambda c: qorhost.acquire(c, 1, writes=[(0.5, 13)]), TypeError),
    (lambda c: qorhost.acquire(c, 1, simulated=True).samples(3.0), TypeError),
    (lambda c: qorhost.acquire(c, 1, simulated=True).samples("no such channel"), ValueError),
    (lambda c: qorhost.acquire(c, 1, simulated=True).records(SAWTOOTH), ValueError),
    (lambda c: qorhost.detect(c, progress=5), TypeError),
])
def test_wrong_arguments_raise_pythons_errors(call, error, default_config):
    with pytest.raises(error):
        call(default_config)


def test_steps_report_the_command_lines_progress_texts(tmp_path, default_config):
    mine, theirs = tmp_path / "module.json", tmp_path / "cli.json"
    qorhost.new(mine)
    texts = []
    qorhost.detect(mine, progress=texts.append)
    assert cli("new", theirs).returncode == 0
    printed = cli("detect", theirs).stdout
    assert texts and all(text in printed for text in texts)
    assert qorhost.show(mine)["systems"] == qorhost.show(theirs)["systems"]
    assert qorhost.show(default_config) == json.loads(cli("show", "--json", default_config).stdout)


def test_a_real_time_run_is_read_while_it_runs(default_config):
    reads = []
    with qorhost.Acquisition(default_config) as acquisition:
        for _ in range(6):
            acquisition.advance(0.5)
            reads.append(acquisition.read()[SAWTOOTH])
    assert all(len(rows) > 0 for rows in reads), "every read while the run goes gets new samples"
    ticks = numpy.concatenate([rows["ticks"] for rows in reads])
    # Nothing lost or repeated between the reads: one sample every 10 ms.
    assert set(numpy.diff(ticks)) == {100_000}


CTRL_C_CHILD = """
import sys
import qorhost
with qorhost.Acquisition(sys.argv[1]) as acquisition:
    try:
        acquisition.advance(0.2)
        print("running", flush=True)
        while True:
            acquisition.advance(0.2)
    except KeyboardInterrupt:
        rows = acquisition.read()[3]
        print("interrupted", len(rows), flush=True)
"""


def test_ctrl_c_ends_an_acquisition_keeping_what_was_delivered(default_config):
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD, str(default_config)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "running\n"
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode == 0, err
    words = out.split()
    assert words[0] == "interrupted" and int(words[1]) > 0, out


# A Ctrl-C that comes while qorhost.acquire runs: the helper thread waits until the acquisition's
# writer and timer threads are there, then the process gets SIGINT as from a terminal.
CTRL_C_ACQUIRE_CHILD = """
import os
import signal
import sys
import threading
import qorhost

def interrupt_once_running(threads):
    while len(os.listdir("/proc/self/task")) < threads + 2:
        threading.Event().wait(0.005)
    os.kill(os.getpid(), signal.SIGINT)

helper = threading.Thread(target=interrupt_once_running, args=(len(os.listdir("/proc/self/task")) + 1,), daemon=True)
helper.start()
run = qorhost.acquire(sys.argv[1], 600)
print(run.interrupted, len(run.samples(3)), flush=True)
"""


def test_ctrl_c_ends_qorhost_acquire_with_a_run_of_what_arrived(default_config):
    child = subprocess.run([sys.executable, "-c", CTRL_C_ACQUIRE_CHILD, str(default_config)], capture_output=True,
                           text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    interrupted, samples = child.stdout.split()
    assert interrupted == "True" and int(samples) > 0, child.stdout
