#!/usr/bin/env python3
"""A reader of `qorhost acquire --pcap -` gets the frames while the run goes: the run lasts 30 s of
real time, and of the first 100 frames the reader gets at least half must come within a second of
their wall-clock time. A writer that hands on its large blocks only when full can never give that:
at this channel's rate a block holds some 10 s of records, all of them older than a second but the
last few. Once they came, Ctrl-C ends the run, which ends it as a success.

Usage: pcap_stream_test.py QORHOST"""

import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

RUN_SECONDS = 30
# How long the reader waits for a frame at the most, far less than the run.
PATIENCE_SECONDS = 20


def traffic_config(path):
    channel = {"kind": 48, "type": 7, "id": 102, "name": "CAN FD dual-1", "active": True, "sampleRate": 1000.0,
               "busFormat": 265}
    module = {"kind": 33, "type": 3, "id": 101, "name": "Traffic", "active": True, "children": [channel],
              "parameters": {name: True for name in ("errorFrames", "remoteFrames", "statisticFrames",
                                                     "transmitFrames", "statusFrames", "dataFrames")}}
    system = {"driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 100,
              "name": "Traffic system", "active": True, "children": [module]}
    with open(path, "w") as out:
        json.dump({"format": "RtQorConfiguration", "version": 1, "systems": [system]}, out)


class BlockReader:
    """pcapng blocks from a pipe as they come; each packet with its time and the time it arrived."""

    def __init__(self, stream):
        self.stream = stream
        self.data = b""
        self.units = [1_000_000]  # per interface: time stamp units per second (if_tsresol)

    def packets(self, until):
        while time.monotonic() < until:
            ready, _, _ = select.select([self.stream], [], [], 0.1)
            if not ready:
                continue
            chunk = os.read(self.stream.fileno(), 65536)
            if not chunk:
                return
            arrived = time.time()
            self.data += chunk
            while len(self.data) >= 12:
                kind, length = struct.unpack_from("<II", self.data, 0)
                if len(self.data) < length:
                    break
                block, self.data = self.data[:length], self.data[length:]
                if kind == 1:
                    self.units.append(self.resolution(block))
                    if len(self.units) == 2:
                        self.units.pop(0)
                elif kind == 6:
                    interface, high, low = struct.unpack_from("<III", block, 8)
                    yield ((high << 32) | low) / self.units[min(interface, len(self.units) - 1)], arrived

    @staticmethod
    def resolution(block):
        offset = 16
        while offset + 4 <= len(block) - 4:
            code, size = struct.unpack_from("<HH", block, offset)
            if code == 0:
                break
            if code == 9:
                value = block[offset + 4]
                return 2 ** (value & 0x7F) if value & 0x80 else 10 ** value
            offset += 4 + (size + 3) // 4 * 4
        return 1_000_000


def main():
    qorhost = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="qorhost-pcap-stream-")
    run = None
    try:
        config = os.path.join(folder, "traffic.json")
        traffic_config(config)
        run = subprocess.Popen([qorhost, "acquire", config, "--seconds", str(RUN_SECONDS), "--pcap", "-"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        reader = BlockReader(run.stdout)
        lags = []
        for stamp, arrived in reader.packets(time.monotonic() + PATIENCE_SECONDS):
            lags.append(arrived - stamp)
            if len(lags) >= 100:
                break
        assert run.poll() is None, "qorhost ended before the reader had its frames"
        assert len(lags) >= 100, "%d frames reached the reader within %d s of a %d s run" % (
            len(lags), PATIENCE_SECONDS, RUN_SECONDS)
        soon = sum(1 for lag in lags if lag < 1.0)
        assert soon * 2 >= len(lags), "only %d of the first %d frames came within a second of their time" % (
            soon, len(lags))
        run.send_signal(signal.SIGINT)
        for _ in reader.packets(time.monotonic() + PATIENCE_SECONDS):
            pass
        _, err = run.communicate(timeout=PATIENCE_SECONDS)
        assert run.returncode == 0, err.decode(errors="replace")
        lags.sort()
        print("pcap stream: ok (%d frames read while the run went, %d within a second, lag %.3f s median)"
              % (len(lags), soon, lags[len(lags) // 2]))
    finally:
        if run is not None and run.poll() is None:
            run.kill()
            run.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
