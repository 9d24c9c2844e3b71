"""The rows of a qorhost .npz archive, each with the bytes its channel delivered, read with numpy
alone. A test helper: imported by the Python module's tests, and run as a program by the C++ tests,
which compare its lines with the CSV of the same run:

    python3 npz_rows.py FILE.npz   ->   one line per row: "ID TYPE TICKS TIME HEX"

TIME is Python's shortest text of the row's time, HEX the delivered bytes in upper-case hex.
"""
import json
import struct
import sys

import numpy

# The statistic records' counters, in the order of the rows' counter fields.
COUNTERS = ("standard_frames", "standard_remote_frames", "extended_frames", "extended_remote_frames",
            "error_frames", "counted_status_events", "periods")
KIND_FD_FLAG = 0x40
KIND_STATUS = 0x00
KIND_STATISTIC = 0x20
IDENTIFIER_EXTENDED = 0x80000000
FLAG_EXTENDED = 0x01


def can_record(row, two_channels):
    """The CAN or CAN FD record that a row holds, byte for byte."""
    kind = int(row["kind"])
    counters = [int(row[name]) for name in COUNTERS]
    if kind & ~KIND_FD_FLAG == KIND_STATISTIC:
        if two_channels:
            return (bytes([kind]) + struct.pack("<5H", *counters[:5]) + bytes([int(row["channel"])]) +
                    struct.pack("<2H", *counters[5:]))
        return bytes([kind, int(row["dlc"])]) + struct.pack("<7H", *counters)
    data = row["data"].tobytes()
    if two_channels:
        status = bytes([0, int(row["channel"])])
    else:
        status = struct.pack("<H", int(row["status"]))
    identifier = int(row["identifier"]) | (IDENTIFIER_EXTENDED if int(row["flags"]) & FLAG_EXTENDED else 0)
    return bytes([kind, int(row["dlc"])]) + data + status + struct.pack("<I", identifier)


def flexray_record(row):
    return (bytes([int(row["kind"]), int(row["length"])]) + row["data"].tobytes() + bytes(2) +
            struct.pack("<H", int(row["identifier"])) + bytes([0, int(row["channel"])]) + bytes(10))


def delivered_bytes(channel, row):
    """What the plug-in delivered for one row of the channel's array."""
    kind = channel["type"]
    if kind in ("double", "uint8", "uint16"):
        return row["value"].tobytes()
    if kind == "bytes":
        return row["data"].tobytes()
    if kind in ("can", "canfd"):
        return can_record(row, channel["bus_channels"] == 2)
    return flexray_record(row)


def channels(archive):
    return json.loads(archive["channels"].tobytes().decode("utf-8"))


def rows(path):
    """(channel id, channel type, ticks, time, bytes) of every row, array by array."""
    with numpy.load(path, allow_pickle=False) as archive:
        for channel in channels(archive):
            for row in archive[channel["array"]]:
                yield channel["id"], channel["type"], int(row["ticks"]), float(row["time"]), delivered_bytes(channel, row)


if __name__ == "__main__":
    out = sys.stdout
    for channel_id, kind, ticks, time, data in rows(sys.argv[1]):
        out.write(f"{channel_id} {kind} {ticks} {time!r} {data.hex().upper()}\n")
