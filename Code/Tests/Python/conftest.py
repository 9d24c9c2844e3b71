"""Fixtures of the qorhost module's tests: the command line as built (QORHOST_PROGRAM, set by CTest
beside PYTHONPATH) and configurations made by it, so that every test compares the module with what
the command line does on the same file."""
import csv
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

PROGRAM = os.environ.get("QORHOST_PROGRAM", "qorhost")
# The simulated clock's first reading of the compared runs: the same for both faces.
START = 20_000_000


def cli(*arguments, cwd=None):
    """Runs the command line; its exit code, standard output and standard error."""
    return subprocess.run([PROGRAM, *map(str, arguments)], capture_output=True, text=True, cwd=cwd)


def cli_message(result):
    """The failure message of a command line run: its last line of standard error, without the
    command's name in front."""
    line = result.stderr.strip().splitlines()[-1]
    return line.split(": ", 1)[1]


def read_csv(path):
    """The CSV rows by channel identifier: [(time_s, ticks, value text), ...] in file order."""
    rows = {}
    with open(path, newline="") as file:
        for row in csv.DictReader(file):
            rows.setdefault(int(row["channel"]), []).append((row["time_s"], int(row["ticks"]), row["value"]))
    return rows


@pytest.fixture(scope="session")
def default_config(tmp_path_factory):
    """A configuration with the default demo system, made by qorhost new and detect."""
    path = tmp_path_factory.mktemp("default") / "config.json"
    assert cli("new", path).returncode == 0
    assert cli("detect", path).returncode == 0
    return path


@pytest.fixture(scope="session")
def traffic_config(tmp_path_factory):
    """A configuration of one two-channel CAN FD traffic channel with every kind of record on."""
    import json
    path = tmp_path_factory.mktemp("traffic") / "config.json"
    channel = {"kind": 48, "type": 7, "id": 102, "name": "CAN FD dual-1", "active": True, "sampleRate": 10000.0,
               "busFormat": 265}
    module = {"kind": 33, "type": 3, "id": 101, "name": "Traffic", "active": True, "children": [channel],
              "parameters": {name: True for name in ("errorFrames", "remoteFrames", "statisticFrames",
                                                     "transmitFrames", "statusFrames", "dataFrames")}}
    system = {"driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 100,
              "name": "Traffic system", "active": True, "children": [module]}
    path.write_text(json.dumps({"format": "RtQorConfiguration", "version": 1, "systems": [system]}))
    return path


@pytest.fixture(scope="session")
def two_traffic_systems_config(tmp_path_factory):
    """Two systems (two timers) with one traffic channel each: CAN FD two-channel (id 202) and
    FlexRay two-channel (id 302), every kind of record on."""
    import json
    path = tmp_path_factory.mktemp("two-systems") / "config.json"
    switches = {name: True for name in ("errorFrames", "remoteFrames", "statisticFrames", "transmitFrames",
                                        "statusFrames", "dataFrames")}

    def system(first_id, module_type, packet_type, bus_format, parameters):
        channel = {"kind": 48, "type": packet_type, "id": first_id + 2, "name": f"Traffic-{first_id}",
                   "active": True, "sampleRate": 1000.0, "busFormat": bus_format}
        module = {"kind": 33, "type": module_type, "id": first_id + 1, "name": "Traffic", "active": True,
                  "children": [channel], "parameters": parameters}
        return {"driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": first_id,
                "name": f"System {first_id}", "active": True, "children": [module]}

    systems = [system(200, 3, 7, 265, switches), system(300, 4, 9, 266, {})]
    path.write_text(json.dumps({"format": "RtQorConfiguration", "version": 1, "systems": systems}))
    return path
