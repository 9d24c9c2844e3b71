#!/usr/bin/env python3
"""The live page of `qorhost acquire --live` in Debian's headless Chromium, driven through its
DevTools protocol: the channels fill while the run goes, a write from the page reaches the CSV's
echo, the token and the Origin are refused when wrong, and a viewer that stops reading changes
nothing of the run. The traffic views are the report's own (an identifier table keeps the sort the
reader chose as newer data comes, the bus load is binned anew on a zoom); after the end the page
holds the data of the report that --report writes in the same run, and the stream is closed with a
close frame and its reason.

Usage: live_page_test.py QORHOST [--screenshot FILE.png]
Every port is a free one the system gives (port 0); every file is in a folder of its own."""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import websocket  # Debian's python3-websocket

# Generous bounds on waits for things that come within a second on an idle machine.
PATIENCE_SECONDS = 60


class Browser:
    """Headless Chromium with a fresh profile, one page attached through a flat session."""

    def __init__(self, folder):
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--remote-debugging-port=0", "--user-data-dir=" + os.path.join(folder, "profile"),
                 "--window-size=1280,900"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([shutil.which("chromium")] + flags + ["about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        address = None
        deadline = time.monotonic() + PATIENCE_SECONDS
        while address is None and time.monotonic() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            found = re.search(r"DevTools listening on (ws://\S+)", line)
            if found:
                address = found.group(1)
        if address is None:
            raise AssertionError("chromium did not open its DevTools port")
        self.socket = websocket.create_connection(address, timeout=PATIENCE_SECONDS, suppress_origin=True)
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)
        self.call("Runtime.enable", session=True)

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise AssertionError(method + ": " + json.dumps(reply["error"]))
                return reply["result"]
            self.events.append(reply)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, session=True)
        if "exceptionDetails" in result:
            raise AssertionError("page script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, what):
        deadline = time.monotonic() + PATIENCE_SECONDS
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.05)
        raise AssertionError("the page never showed " + what)

    def close(self):
        self.socket.close()
        self.process.kill()
        self.process.wait()


def status_of(address, method="GET", headers=None):
    request = urllib.request.Request(address, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=PATIENCE_SECONDS) as reply:
            return reply.status
    except urllib.error.HTTPError as error:
        return error.code


def stalled_viewer(base, token):
    """A viewer that completes the handshake and then never reads: its queue fills and is dropped."""
    raw = socket.socket()
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    host, port = base.split("//")[1].split(":")
    raw.connect((host, int(port)))
    raw.sendall(("GET /stream?token=%s HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Origin: http://%s:%s\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n" % (token, host, port, host, port)).encode())
    head = raw.recv(1024).decode(errors="replace")
    assert head.startswith("HTTP/1.1 101"), "the stalled viewer's handshake failed: " + head
    return raw


# A CAN module of two bus channels, every frame kind on, as a configuration file holds it.
TRAFFIC_CHANNEL = 1021


def add_traffic_module(config):
    with open(config, encoding="utf-8") as source:
        tree = json.load(source)
    packet = {"kind": 48, "type": 7, "id": TRAFFIC_CHANNEL, "name": "CAN two-channel", "active": True, "valid": True,
              "sampleRate": 1000.0, "parameters": {}, "busFormat": 264}
    switches = {name: True for name in ["errorFrames", "remoteFrames", "dataFrames", "statusFrames",
                                        "statisticFrames", "transmitFrames"]}
    tree["systems"][0]["children"].append({
        "kind": 33, "type": 3, "id": TRAFFIC_CHANNEL - 1, "name": "CAN module", "active": True, "valid": True,
        "sampleRate": 0.0, "parameters": switches, "children": [packet]})
    with open(config, "w", encoding="utf-8") as out:
        json.dump(tree, out, indent=2)


def compare_with_report(page, html):
    """The page's final data against the data embedded in the report's page, part by part."""
    found = re.search(r"\nconst REPORT = (.*);\s*\(function", html, re.S)
    assert found, "the report has no embedded data"
    report = json.loads(found.group(1))
    assert page is not None, "the page holds no state"
    for key in sorted(set(report) | set(page)):
        if key == "channels":
            continue
        assert page.get(key) == report.get(key), (key, page.get(key), report.get(key))
    assert [c["id"] for c in page["channels"]] == [c["id"] for c in report["channels"]], "the channels differ"
    assert any(c["views"] for c in report["channels"]), "the report has no traffic views to compare"
    for ours, theirs in zip(page["channels"], report["channels"]):
        for key in sorted(set(ours) | set(theirs)):
            assert ours.get(key) == theirs.get(key), ("channel %d" % ours["id"], key,
                                                      json.dumps(ours.get(key))[:300], json.dumps(theirs.get(key))[:300])
    return report


def main():
    qorhost = sys.argv[1]
    screenshot = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
    folder = tempfile.mkdtemp(prefix="qorhost-live-")
    browser = None
    run = None
    try:
        config = os.path.join(folder, "demo.json")
        csv = os.path.join(folder, "out.csv")
        subprocess.run([qorhost, "new", config], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([qorhost, "detect", config], check=True, stdout=subprocess.DEVNULL)
        add_traffic_module(config)
        # Chromium starts while InitHardware runs.
        browser = Browser(folder)
        report = os.path.join(folder, "report.html")
        run = subprocess.Popen([qorhost, "acquire", config, "--seconds", "5", "--live", "0", "--csv", csv,
                                "--report", report],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = run.stdout.readline()
        found = re.match(r"Live view: (http://127\.0\.0\.1:(\d+))/\?token=([0-9A-F]{32})$", first.strip())
        assert found, "the first line is not the live view's address: " + first
        base, token = found.group(1), found.group(3)
        url = base + "/?token=" + token

        # Nothing without the token; the stream only for the page's own Origin.
        assert status_of(base + "/") == 403
        assert status_of(base + "/?token=" + "0" * 32) == 403
        assert status_of(base + "/stream?token=" + token.lower()) == 403
        assert status_of(base + "/write?channel=13&value=1", "POST") == 403
        assert status_of(base + "/etc/passwd?token=" + token) == 404
        assert status_of(url, headers={"Host": "attacker.example:80"}) == 403
        try:
            websocket.create_connection(base.replace("http", "ws") + "/stream?token=" + token,
                                        origin="http://attacker.example", timeout=PATIENCE_SECONDS).close()
            raise AssertionError("the stream took a foreign Origin")
        except websocket.WebSocketBadStatusException as error:
            assert error.status_code == 403, error
        assert status_of(base + "/write?token=%s&channel=13&value=1" % token, "POST",
                         {"Origin": "http://attacker.example"}) == 403

        stalled = stalled_viewer(base, token)
        browser.call("Page.navigate", {"url": url}, session=True)
        browser.wait_for("document.querySelectorAll('[data-channel]').length >= 10", "its channel cards")

        # The channels fill while the run goes: two looks at the samples, both before the end.
        samples = "(() => Object.fromEntries([...document.querySelectorAll('[data-channel]')]" \
                  ".map(e => [e.dataset.channel, Number(e.dataset.samples)])))()"
        browser.wait_for("document.querySelector('[data-channel=\"3\"]').dataset.samples > 20", "samples arrive")
        early = browser.evaluate(samples)
        assert browser.evaluate("document.body.dataset.ended") is None, "the run ended before the first look"
        browser.wait_for("document.querySelector('[data-channel=\"3\"]').dataset.samples > %d" % (early["3"] + 20),
                         "more samples")
        later = browser.evaluate(samples)
        assert browser.evaluate("document.body.dataset.ended") is None, "the run ended before the second look"
        assert later["9"] > early["9"] > 0, (early, later)
        assert run.poll() is None, "qorhost ended while the page was filling"

        # The identifier table sorts by the column clicked, and keeps that sort when the next state
        # draws it anew.
        table = "document.querySelector('[data-channel=\"%d\"] table.identifiers')" % TRAFFIC_CHANNEL
        browser.wait_for(table + " && %s.tBodies[0].rows.length >= 2" % table, "the identifier table")
        browser.evaluate("[...%s.tHead.rows[0].cells].find(c => c.textContent === 'Frames').click()" % table)
        states = browser.evaluate("window.liveStates")
        browser.wait_for("window.liveStates > %d" % states, "a newer state")
        sorted_frames = browser.evaluate("""(() => {
            const t = %s;
            const column = [...t.tHead.rows[0].cells].findIndex(c => c.textContent === 'Frames');
            return { order: t.tHead.rows[0].cells[column].dataset.order || null,
                     frames: [...t.tBodies[0].rows].map(r => Number(r.cells[column].textContent)) };
        })()""" % table)
        assert sorted_frames["order"] == "1", sorted_frames
        assert sorted_frames["frames"] == sorted(sorted_frames["frames"]), sorted_frames
        assert run.poll() is None, "qorhost ended before the sort was checked"

        # A write from the page's field of Analog output-1: 1234, at the present time.
        answer = browser.evaluate("""(async () => {
            const card = document.querySelector('[data-channel="13"]');
            card.querySelector('.write-value').value = '1234';
            card.querySelector('.write-button').click();
            for (let i = 0; i < 400; i++) {
              const text = card.querySelector('.write-answer').textContent;
              if (text) return text;
              await new Promise(r => setTimeout(r, 25));
            }
            return '';
        })()""")
        assert "written: channel 13 = D204" in answer, answer
        browser.wait_for("document.getElementById('writes').textContent.includes('Write channel 13 = D204')",
                         "the write's outcome")

        browser.wait_for("document.body.dataset.ended === 'true'", "the run's end")
        # The end's close frame, with its reason; the page shows the end, not a lost connection.
        browser.wait_for("document.body.dataset.closed === '1000'", "the stream's clean close")
        assert browser.evaluate("document.body.dataset.closeReason") == "the run has ended: complete"
        assert "The run has ended: complete" in browser.evaluate("document.getElementById('status').textContent")
        if screenshot:
            browser.evaluate("window.scrollTo(0, 0)")
            shot = browser.call("Page.captureScreenshot", {"format": "png"}, session=True)
            import base64
            with open(screenshot, "wb") as out:
                out.write(base64.b64decode(shot["data"]))
        out, err = run.communicate(timeout=PATIENCE_SECONDS)
        assert run.returncode == 0, (run.returncode, out, err)
        # The stalled viewer changed nothing: no sample lost, and the files are complete.
        assert re.search(r"\b0 not written", first + out), out
        final = browser.evaluate("""(() => ({
            title: document.getElementById('title').textContent,
            rows: document.getElementById('summary').rows.length,
            header: [...document.getElementById('summary').rows[0].cells].map(c => c.textContent),
            status: document.getElementById('status').textContent }))()""")
        assert final["title"].startswith("Acquisition of ") and ", started " in final["title"], final
        assert "Predicted" in final["header"] and final["rows"] == 13, final
        assert "The run has ended: complete" in final["status"], final
        ended = browser.evaluate(samples)
        rows = open(csv).read().splitlines()
        delivered = {}
        echo = []
        for row in rows[1:]:
            fields = row.split(",")
            delivered[fields[2]] = delivered.get(fields[2], 0) + 1
            if fields[2] == "13":
                echo.append(fields[4])
        assert ended["3"] == delivered["3"], (ended, delivered)
        assert "1234" in echo and echo[0] == "0", "the CSV's echo of channel 13 lacks the page's write"
        stalled.close()

        # The page's data after the end is the report's, channel by channel.
        page_data = browser.evaluate("window.liveReport")
        report_data = compare_with_report(page_data, open(report, encoding="utf-8").read())
        # ... and what each number channel's chart draws is the report's series.
        drawn = browser.evaluate("""(() => Object.fromEntries([...document.querySelectorAll('[data-channel]')]
            .map(card => [card.dataset.channel, window.liveCharts.find(p => card.contains(p.root))])
            .filter(([id, plot]) => plot && plot.series.length === 2).map(([id, plot]) => [id, plot.data])))()""")
        for channel in report_data["channels"]:
            if channel["views"]:
                continue
            chart = channel["charts"][0]
            assert drawn[str(channel["id"])] == [chart["x"], chart["series"][0]["values"]], channel["id"]

        # A zoom bins the bus load anew from the recorded bins, as the report's page does.
        load_title = ("[...document.querySelectorAll('[data-channel=\"%d\"] .u-title')]"
                      ".map(e => e.textContent).find(t => t.startsWith('Bus load'))" % TRAFFIC_CHANNEL)
        whole = browser.evaluate(load_title)
        browser.evaluate("window.liveCharts[0].setScale('x', { min: 1.0, max: 1.2 })")
        browser.wait_for(load_title + " !== " + json.dumps(whole), "the bus load binned anew on a zoom")
        print("live page: ok (samples at two looks %d, %d; write %s)" % (early["3"], later["3"], answer.strip()))
    finally:
        if run is not None and run.poll() is None:
            run.kill()
            run.wait()
        if browser is not None:
            browser.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
