#!/usr/bin/env python3
"""Makes docs/images/python.png, the picture of docs/python.md: a simulated hour of the default demo
system through import qorhost, drawn with matplotlib. Run it as scripts/python.sh scripts/python-picture.py."""
import os
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as pyplot  # noqa: E402

import qorhost  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "images", "python.png")

with tempfile.TemporaryDirectory() as folder:
    config = os.path.join(folder, "demo.json")
    qorhost.new(config)
    qorhost.detect(config)
    run = qorhost.acquire(config, 3600, simulated=True, start=0)
    # A write and its echo: Analog output-1 set to 1234 after one second.
    with qorhost.Acquisition(config, simulated=True, start=0) as acquisition:
        acquisition.advance(1.0)
        acquisition.write(13, (1234).to_bytes(2, "little"))
        acquisition.advance(1.0)
        echo = acquisition.read()[13]

frame = run.to_pandas()
figure, (first, hour, write) = pyplot.subplots(3, 1, figsize=(10, 8.5), constrained_layout=True)
for name in ("Sine-1", "Sawtooth-1", "Rectangle-1"):
    rows = frame[(frame["name"] == name) & (frame["time"] <= 2.0)]
    first.step(rows["time"], rows["value"], where="post", label=name)
first.set(title="The first two seconds", xlabel="time [s]", ylabel="value")
first.legend(loc="upper right")
samples = run.samples("Sawtooth-2")
hour.step(samples["time"] / 60, samples["value"], where="post", label="Sawtooth-2")
hour.set(title="The whole hour", xlabel="time [min]", ylabel="value")
hour.legend(loc="upper right")
write.step(echo["time"], echo["value"], where="post", marker=".", label="Analog output-1")
write.axvline(1.0, color="grey", linestyle=":", label="write of 1234")
write.set(title="A write and its echo, from the next sample on", xlabel="time [s]", ylabel="value")
write.legend(loc="center right")
figure.savefig(OUT, dpi=100)
print("wrote", os.path.normpath(OUT))
