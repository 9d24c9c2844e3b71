"""The module as hard to break as the command line: Python's errors for Python's faults, the tick
range, a configuration without a demo system, one acquisition at a time across threads, elapsed as
the time reached, a forked child's inert copy, and qorhost.load's refusals before it reads."""
import io
import json
import os
import subprocess
import sys
import threading
import zipfile

import numpy
import pytest

import qorhost
from conftest import START, cli

SAWTOOTH = 3
SINE = 9           # an input channel
ANALOG_OUTPUT = 13
TICK_RANGE = r"out of range \(host ticks of 100 ns from 1970: -4611686018427387904 to 4611686018427387904"


@pytest.mark.parametrize("keywords, error, message", [
    ({"seconds": True}, TypeError, "seconds must be a number"),
    ({"seconds": "1"}, TypeError, "seconds must be a number"),
    ({"seconds": float("nan")}, ValueError, "more than 0"),
    ({"seconds": 1e12}, ValueError, "2\\^62 host ticks"),
    ({"seconds": 9.3e11}, ValueError, "2\\^62 host ticks"),
    ({"seconds": 2**70}, ValueError, "2\\^62 host ticks"),
    ({"seconds": 1, "start": 2**63}, ValueError, TICK_RANGE),
    ({"seconds": 1, "start": 2**63 - 1}, ValueError, TICK_RANGE),
    ({"seconds": 1, "start": -(2**70)}, ValueError, TICK_RANGE),
    ({"seconds": 1, "start": True}, TypeError, "start must be a whole number"),
    ({"seconds": 1, "start": 2**62 - 10**7 // 2}, ValueError, "here at most 0 s"),
    ({"seconds": 1, "writes": [(0.5, 2**70, b"\x01")]}, ValueError, "channel id 1180591620717411303424: out of range 0 to 4294967295"),
    ({"seconds": 1, "writes": [(0.5, True, b"\x01")]}, TypeError, "channel id must be an int"),
    ({"seconds": 1, "writes": [(True, ANALOG_OUTPUT, b"\x01")]}, TypeError, "seconds must be a number"),
    ({"seconds": 1, "writes": [(float("inf"), ANALOG_OUTPUT, b"\x01")]}, ValueError, "not 0 s or more"),
    ({"seconds": 1, "writes": [(0.5, 999, b"\x01")]}, ValueError, "holds no channel with the identifier 999"),
    ({"seconds": 1, "writes": [(0.5, SINE, b"\x01")]}, ValueError,
     "channel 9 'Sine-1' is an input channel; writes go to output channels \\(identifiers 13, 14\\)"),
    ({"seconds": 1, "writes": 5}, TypeError, "sequence of"),
])
def test_wrong_arguments_of_acquire_raise_pythons_errors_naming_the_range(default_config, keywords, error, message):
    keywords = {"simulated": True, "start": START, **keywords}
    seconds = keywords.pop("seconds")
    with pytest.raises(error, match=message):
        qorhost.acquire(default_config, seconds, **keywords)


def test_wrong_arguments_of_an_acquisition_raise_pythons_errors(default_config):
    with qorhost.Acquisition(default_config, simulated=True, start=START) as acquisition:
        for call, error, message in [
            (lambda: acquisition.advance(1e300), ValueError, "2\\^62 host ticks"),
            (lambda: acquisition.advance(True), TypeError, "must be a number"),
            (lambda: acquisition.advance(-1), ValueError, "0 or more"),
            (lambda: acquisition.write(2**70, b"\x01"), ValueError, "out of range 0 to 4294967295"),
            (lambda: acquisition.write(999, b"\x01"), ValueError, "holds no channel with the identifier 999"),
            (lambda: acquisition.write(SINE, b"\x01"), ValueError, "channel 9 'Sine-1' is an input channel"),
            (lambda: acquisition.write(False, b"\x01"), TypeError, "must be an int"),
        ]:
            with pytest.raises(error, match=message):
                call()
        acquisition.advance(0.5)
        assert acquisition.elapsed == 0.5


def test_a_configuration_without_a_demo_system_is_refused_by_both_faces(tmp_path):
    empty = tmp_path / "empty.json"
    qorhost.new(empty)
    with pytest.raises(qorhost.Error, match=r"holds no demo system to acquire from: qorhost.detect\(") as raised:
        qorhost.acquire(empty, 1, simulated=True)
    assert raised.value.code == 2
    with pytest.raises(qorhost.Error, match="no demo system"):
        qorhost.Acquisition(empty, simulated=True)
    result = cli("acquire", empty, "--simulated", "--seconds", 1)
    assert result.returncode == 2
    assert f"{empty} holds no demo system to acquire from (qorhost detect {empty} adds one)" in result.stderr


def test_one_acquisition_at_a_time_never_an_empty_run(default_config):
    outcomes = []
    barrier = threading.Barrier(8)

    def acquire():
        barrier.wait()
        try:
            outcomes.append(len(qorhost.acquire(default_config, 1, simulated=True, start=START).samples(SAWTOOTH)))
        except qorhost.Error as error:
            outcomes.append(str(error))

    threads = [threading.Thread(target=acquire) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert 101 in outcomes
    assert all(outcome == 101 or outcome.startswith("another acquisition runs in this process") for outcome in outcomes)
    # An Acquisition holds the plug-in until it stops: a step or an acquisition meanwhile is refused.
    with qorhost.Acquisition(default_config, simulated=True, start=START) as acquisition:
        with pytest.raises(qorhost.Error, match="another acquisition runs in this process"):
            qorhost.acquire(default_config, 1, simulated=True)
        with pytest.raises(qorhost.Error, match="another acquisition runs in this process"):
            qorhost.init(default_config)
        acquisition.advance(0.1)
    assert len(qorhost.acquire(default_config, 1, simulated=True, start=START).samples(SAWTOOTH)) == 101


def test_elapsed_is_the_time_reached_also_after_a_stop_from_another_thread(default_config):
    with qorhost.Acquisition(default_config, simulated=True, start=START) as acquisition:
        acquisition.advance(1.0)
        reached = threading.Event()

        def stop_once_running():
            while acquisition.elapsed < 2.0:
                reached.wait(0.005)
            acquisition.stop()

        stopper = threading.Thread(target=stop_once_running)
        stopper.start()
        acquisition.advance(1e6)  # returns early: the other thread stopped it
        stopper.join()
        during = acquisition.elapsed
        assert 2.0 <= during < 1e6
    assert acquisition.elapsed == pytest.approx(during, abs=0.011)
    sawtooth = next(row for row in acquisition.summary if row["channel"] == SAWTOOTH)
    assert sawtooth["delivered"] == sawtooth["predicted"] and sawtooth["last"] <= acquisition.elapsed
    with pytest.raises(ValueError, match="was stopped"):
        acquisition.advance(1)


FORK_CHILD = """
import os, sys
import qorhost
acquisition = qorhost.Acquisition(sys.argv[1], simulated=True, start=0)
acquisition.advance(0.5)
pid = os.fork()
if pid == 0:
    outcomes = []
    for call in (acquisition.read, lambda: acquisition.advance(1), lambda: qorhost.acquire(sys.argv[1], 1, simulated=True)):
        try:
            call()
            outcomes.append("ran")
        except qorhost.Error as error:
            outcomes.append(str(error).split(":")[0])
    print("child", outcomes, flush=True)
    sys.exit(0)  # the interpreter's end collects the inert copy without waiting for the parent's threads
_, status = os.waitpid(pid, 0)
acquisition.advance(0.5)
rows = acquisition.read()[3]
acquisition.stop()
print("parent", os.waitstatus_to_exitcode(status), len(rows), acquisition.elapsed, flush=True)
"""


def test_a_forked_childs_copy_is_inert_and_its_exit_does_not_hang(default_config):
    child = subprocess.run([sys.executable, "-c", FORK_CHILD, str(default_config)], capture_output=True, text=True,
                           timeout=120)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.splitlines()
    assert lines[0] == "child ['read', 'advance', 'this process was forked while an acquisition or hardware step " \
                       "ran in its parent']", lines
    assert lines[1].split()[:3] == ["parent", "0", "101"], lines
    assert float(lines[1].split()[3]) == 1.0  # the two advances, as reached


def npy_bytes(array):
    member = io.BytesIO()
    numpy.lib.format.write_array(member, array)
    return member.getvalue()


def npz_bytes(members, method=zipfile.ZIP_STORED):
    """An .npz archive in memory of members (name: array or the .npy member's bytes)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=method) as archive:
        for name, member in members.items():
            archive.writestr(name + ".npy", member if isinstance(member, bytes) else npy_bytes(member))
    return out.getvalue()


def patch_sizes(data, name, declared):
    """The archive with the member's declared uncompressed size replaced in both of its headers."""
    data = bytearray(data)
    encoded = (name + ".npy").encode()
    for signature, size_at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.find(signature)
        while at >= 0:
            name_at = at + (30 if signature == b"PK\x03\x04" else 46)
            if data[name_at:name_at + len(encoded)] == encoded:
                data[at + size_at:at + size_at + 4] = declared.to_bytes(4, "little")
            at = data.find(signature, at + 4)
    return bytes(data)


def test_load_refuses_what_is_not_a_regular_file_at_once(tmp_path):
    fifo = tmp_path / "fifo.npz"
    os.mkfifo(fifo)
    for path, what in [(fifo, "is a FIFO"), ("/dev/zero", "is a device"), (tmp_path, "is a folder"),
                       (tmp_path / "missing.npz", "there is no such file")]:
        with pytest.raises(qorhost.Error, match=what):
            qorhost.load(path)


def test_load_checks_every_declared_size_before_it_reads(tmp_path, default_config):
    zeros = numpy.zeros(100_000, dtype=numpy.uint8)
    huge_header = io.BytesIO()
    numpy.lib.format.write_array_header_1_0(huge_header, {"descr": "|u1", "fortran_order": False, "shape": (10**12,)})
    deflated = npz_bytes({"channels": zeros}, zipfile.ZIP_DEFLATED)
    cases = [
        # a deflated member that declares more than its deflated bytes can hold
        (patch_sizes(deflated, "channels", 0xFFFFFFF0), "can hold"),
        # a stored member that declares more than the file holds
        (patch_sizes(npz_bytes({"channels": zeros}), "channels", 0xFFFFFFF0), "can hold"),
        # a member that inflates past what it declares: read only as far as declared, then refused
        (patch_sizes(deflated, "channels", 1000), "Bad CRC-32"),
        # an array header that asks for far more rows than the member holds
        (npz_bytes({"channels": huge_header.getvalue() + bytes(100)}), "declares 1000000000000 rows"),
    ]
    for index, (data, message) in enumerate(cases):
        path = tmp_path / f"case{index}.npz"
        path.write_bytes(data)
        with pytest.raises(qorhost.Error, match=message):
            qorhost.load(path)
    result = cli("acquire", default_config, "--simulated", "--start", START, "--seconds", 1,
                 "--npz", tmp_path / "run.npz")
    assert result.returncode == 0, result.stderr
    with pytest.raises(qorhost.Error, match="declare more than 1000 bytes"):
        qorhost._run.load(str(tmp_path / "run.npz"), 1000)
    # Tables of the wrong kinds of values: refused as not such an archive, never another exception.
    with numpy.load(tmp_path / "run.npz", allow_pickle=False) as archive:
        members = {name: archive[name] for name in archive.files}
    wrong_id = {"id": "three", "name": "x", "type": "double", "rate": 1.0, "unit": "", "kind": "number",
                "array": "samples_3"}
    for channels in ([5], [{"id": "three"}], {"a": 1}, [wrong_id]):
        text = json.dumps(channels).encode()
        numpy.savez(tmp_path / "tables.npz", **{**members, "channels": numpy.frombuffer(text, dtype=numpy.uint8)})
        with pytest.raises(qorhost.Error, match="not an archive of qorhost acquire --npz"):
            qorhost.load(tmp_path / "tables.npz")
    # The same arrays deflated (numpy.savez_compressed) load as the stored ones.
    with numpy.load(tmp_path / "run.npz", allow_pickle=False) as archive:
        numpy.savez_compressed(tmp_path / "deflated.npz", **{name: archive[name] for name in archive.files})
    stored, compressed = qorhost.load(tmp_path / "run.npz"), qorhost.load(tmp_path / "deflated.npz")
    assert numpy.array_equal(stored.samples(SAWTOOTH), compressed.samples(SAWTOOTH))
    assert stored.summary == compressed.summary
