"""qorhost.Run as data: its start, the summary as numbers, the long and wide DataFrames against
frames built from the arrays, records as a DataFrame, CAN frames as python-can messages against
can.LogReader on the candump log of the same run, shared names, and qorhost.load's bounded reading."""
import datetime
import json

import can
import numpy
import pandas
import pandas.testing
import pytest

import qorhost
from conftest import START, cli

SECONDS = 2
SAWTOOTH, SAWTOOTH_2 = 3, 4
TRAFFIC_START = 17_000_000_000_000_000  # 2023-11-14 in host ticks of 100 ns since 1970
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


@pytest.fixture(scope="module")
def run(default_config):
    return qorhost.acquire(default_config, SECONDS, simulated=True, start=START)


@pytest.fixture(scope="module")
def shared_name_run(default_config, tmp_path_factory):
    """The default system with Sawtooth-2 renamed to Sawtooth-1."""
    document = json.loads(default_config.read_text())
    for module in document["systems"][0]["children"]:
        for channel in module.get("children", []):
            if channel["id"] == SAWTOOTH_2:
                channel["name"] = "Sawtooth-1"
    path = tmp_path_factory.mktemp("shared") / "config.json"
    path.write_text(json.dumps(document))
    return qorhost.acquire(path, 1, simulated=True, start=START)


@pytest.fixture(scope="module")
def mixed_traffic(tmp_path_factory):
    """A two-channel CAN FD channel and a one-channel CAN channel, every record kind on: the command
    line's candump log and npz of one run, and the module's own run of the configuration."""
    folder = tmp_path_factory.mktemp("mixed")
    channels = [{"kind": 48, "type": 7, "id": 102, "name": "CAN FD dual-1", "active": True, "sampleRate": 10000.0,
                 "busFormat": 265},
                {"kind": 48, "type": 7, "id": 103, "name": "CAN-1", "active": True, "sampleRate": 10000.0,
                 "busFormat": 258}]
    module = {"kind": 33, "type": 3, "id": 101, "name": "Traffic", "active": True, "children": channels,
              "parameters": {name: True for name in ("errorFrames", "remoteFrames", "statisticFrames",
                                                     "transmitFrames", "statusFrames", "dataFrames")}}
    system = {"driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 100,
              "name": "Traffic system", "active": True, "children": [module]}
    config = folder / "config.json"
    config.write_text(json.dumps({"format": "RtQorConfiguration", "version": 1, "systems": [system]}))
    result = cli("acquire", config, "--simulated", "--start", TRAFFIC_START, "--seconds", SECONDS,
                 "--candump", folder / "out.log", "--npz", folder / "out.npz")
    assert result.returncode == 0, result.stderr
    return {"run": qorhost.acquire(config, SECONDS, simulated=True, start=TRAFFIC_START),
            "log": folder / "out.log", "npz": folder / "out.npz"}


def frame_from_arrays(run):
    """The long frame as a user builds it from Run.samples: the reference of to_pandas()."""
    numbers = [channel for channel in run.channels if channel["kind"] == "number"]
    arrays = [run.samples(channel["id"]) for channel in numbers]
    ticks = numpy.concatenate([array["ticks"] for array in arrays])
    order = numpy.argsort(ticks, kind="stable")
    names = [channel["name"] for channel in numbers]
    counts = [len(array) for array in arrays]
    return pandas.DataFrame({
        "time": numpy.concatenate([array["time"] for array in arrays])[order],
        "ticks": ticks[order],
        "channel": numpy.repeat(numpy.array([c["id"] for c in numbers], dtype=numpy.uint32), counts)[order],
        "name": pandas.Categorical(numpy.repeat(names, counts)[order], categories=list(dict.fromkeys(names))),
        "value": numpy.concatenate([array["value"].astype(numpy.float64) for array in arrays])[order],
    })


def test_start_is_the_first_samples_wall_clock_time_in_utc(run, mixed_traffic):
    first = int(run.samples(SAWTOOTH)["ticks"][0])
    assert run.start.tzinfo is datetime.timezone.utc
    # With start=TICKS a simulated tick counts 100 ns since 1970.
    assert run.start == EPOCH + datetime.timedelta(microseconds=first // 10)
    traffic = mixed_traffic["run"]
    assert traffic.start == EPOCH + datetime.timedelta(microseconds=int(traffic.records(102)["ticks"][0]) // 10)
    assert qorhost.load(mixed_traffic["npz"]).start == traffic.start


def test_to_pandas_is_the_frame_built_from_the_arrays(run):
    frame = run.to_pandas()
    pandas.testing.assert_frame_equal(frame, frame_from_arrays(run))
    assert isinstance(frame["name"].dtype, pandas.CategoricalDtype)
    stamped = run.to_pandas(timestamps=True)
    assert list(stamped.columns) == ["time", "timestamp", "ticks", "channel", "name", "value"]
    assert str(stamped["timestamp"].dtype) == "datetime64[ns, UTC]"
    # start + time, to the nanosecond: the ticks' distance from the first sample.
    expected = pandas.Timestamp(run.start) + pandas.to_timedelta((stamped["ticks"] - stamped["ticks"][0]) * 100, "ns")
    assert (stamped["timestamp"] == expected).all()
    pandas.testing.assert_frame_equal(stamped.drop(columns="timestamp"), frame)


def test_the_wide_frame_has_a_column_per_channel_and_nan_where_none_delivered(run):
    wide = run.to_pandas(wide=True)
    numbers = [channel for channel in run.channels if channel["kind"] == "number"]
    assert list(wide.columns) == [channel["name"] for channel in numbers]
    assert wide.index.name == "time" and wide.index.is_monotonic_increasing and wide.index.is_unique
    for channel in numbers:
        samples = run.samples(channel["id"])
        column = wide[channel["name"]]
        assert column.count() == len(samples)
        assert list(column.dropna().index) == list(samples["time"])
        assert list(column.dropna()) == [float(value) for value in samples["value"]]
    # Sawtooth-1 at 100 per second, Rectangle-4 at 1000: nine of ten rows hold no sawtooth sample.
    assert wide["Sawtooth-1"].isna().sum() == len(wide) - len(run.samples(SAWTOOTH))
    stamped = run.to_pandas(wide=True, timestamps=True)
    assert stamped.index.name == "timestamp" and str(stamped.index.dtype) == "datetime64[ns, UTC]"
    assert stamped.index[0] == pandas.Timestamp(run.start)
    assert numpy.array_equal(stamped.to_numpy(), wide.to_numpy(), equal_nan=True)


def test_a_name_two_channels_share_is_refused_with_their_ids(shared_name_run):
    for call in (shared_name_run.samples, shared_name_run.records, shared_name_run.records_to_pandas):
        with pytest.raises(ValueError, match=r"2 channels of the run are named 'Sawtooth-1' \(identifiers 3, 4\)"):
            call("Sawtooth-1")
    assert len(shared_name_run.samples(SAWTOOTH_2)) > 0
    wide = shared_name_run.to_pandas(wide=True)
    assert list(wide.columns[:2]) == ["Sawtooth-1 (3)", "Sawtooth-1 (4)"]
    long = shared_name_run.to_pandas()
    assert set(long[long["name"] == "Sawtooth-1"]["channel"]) == {SAWTOOTH, SAWTOOTH_2}


def test_summary_is_numbers(run, mixed_traffic):
    keys = ["channel", "name", "delivered", "predicted", "first", "last", "minimum", "maximum", "unit", "records",
            "records_by_kind"]
    sawtooth = next(row for row in run.summary if row["channel"] == SAWTOOTH)
    assert list(sawtooth) == keys
    assert sawtooth["delivered"] == sawtooth["predicted"] == len(run.samples(SAWTOOTH))
    assert (sawtooth["first"], sawtooth["last"]) == (0.0, float(SECONDS))
    assert sawtooth["minimum"] == float(run.samples(SAWTOOTH)["value"].min())
    assert (sawtooth["records"], sawtooth["records_by_kind"]) == (None, {})
    digital = next(row for row in run.summary if row["name"] == "Digital output-1")
    assert isinstance(digital["minimum"], int)
    traffic = next(row for row in mixed_traffic["run"].summary if row["channel"] == 102)
    records = mixed_traffic["run"].records(102)
    assert traffic["records"] == len(records) == sum(traffic["records_by_kind"].values())
    assert set(traffic["records_by_kind"]) == {"status", "data", "transmit", "error", "remote", "statistic"}
    assert (traffic["minimum"], traffic["maximum"]) == (None, None)
    assert list(qorhost.load(mixed_traffic["npz"]).summary[0]) == list(traffic)


def test_records_to_pandas_gives_each_frames_bytes(mixed_traffic):
    run = qorhost.load(mixed_traffic["npz"])
    for channel in (102, 103):
        records = run.records(channel)
        frame = run.records_to_pandas(channel, timestamps=True)
        assert len(frame) == len(records)
        assert list(frame["ticks"]) == list(records["ticks"])
        assert str(frame["timestamp"].dtype) == "datetime64[ns, UTC]"
        frames = [(int(kind), int(dlc), data) for kind, dlc, data in zip(frame["kind"], frame["dlc"], frame["data"])]
        for kind, dlc, data in frames:
            assert isinstance(data, bytes)
            if kind & ~0x40 not in (0x01, 0x02):
                assert data == b"", "status, statistic, error and remote records carry no frame data"
            elif kind & 0x40:
                assert len(data) == [0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64][dlc]
            else:
                assert len(data) == min(dlc, 8)
        assert any(kind & 0x40 and len(data) > 8 for kind, _, data in frames) == (channel == 102)


def log_key(message):
    return message.timestamp, str(message.channel), message.arbitration_id, bytes(message.data)


def test_messages_equal_what_log_reader_reads_from_the_candump_log(mixed_traffic):
    # The archive and the log of one run of the command line.
    run = qorhost.load(mixed_traffic["npz"])
    theirs = sorted(can.LogReader(str(mixed_traffic["log"])), key=log_key)
    mine = sorted(run.messages(102) + run.messages(103), key=log_key)
    assert len(mine) == len(theirs)
    assert all(a.equals(b, timestamp_delta=None) and a.timestamp == b.timestamp for a, b in zip(mine, theirs))
    assert {message.is_fd for message in mine} == {True, False}
    assert any(message.is_remote_frame for message in mine) and any(message.is_error_frame for message in mine)
    # Each frame on its channel's interfaces, as the log's writer names them.
    log_names = {(line.split()[1]) for line in mixed_traffic["log"].read_text().splitlines()}
    assert {message.channel for message in mine if not message.is_error_frame} == log_names
    # The module's own run names the frames alike and times them from its start.
    acquired = mixed_traffic["run"].messages(102) + mixed_traffic["run"].messages(103)
    assert {message.channel for message in acquired if not message.is_error_frame} == log_names
    assert min(message.timestamp for message in acquired) == mixed_traffic["run"].start.timestamp()


def test_records_and_messages_of_a_number_channel_are_refused(run):
    for call in (run.records_to_pandas, run.messages):
        with pytest.raises(ValueError, match="channel 3 'Sawtooth-1' delivers numbers"):
            call(SAWTOOTH)


@pytest.mark.parametrize("start, wall_clock", [(-(10**9), "1969-12-31 23:58:22.500000+00:00"),
                                               (2**62 - 10**8, None), (-(2**62), None)])
def test_times_beyond_datetime_are_refused_by_name(default_config, start, wall_clock):
    run = qorhost.acquire(default_config, 1, simulated=True, start=start)
    calls = (lambda: run.start, lambda: run.to_pandas(timestamps=True)["timestamp"][0],
             lambda: run.to_pandas(wide=True, timestamps=True).index[0])
    for call in calls:
        if wall_clock is None:
            with pytest.raises(ValueError, match="outside what datetime|beyond what datetime64"):
                call()
        else:
            assert str(call()) == wall_clock
    assert len(run.to_pandas()) > 0, "time and ticks hold any start"
