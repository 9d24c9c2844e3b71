#!/usr/bin/env bash
# Fault injection on one configuration file: for SECONDS (default 60), WORKERS (default 6) loops run
# qorhost hardware steps (detect, init, reset, sync) on one file at once, a hand editor changes the
# file in a loop the way an editor does (read, change, write through a rename, after checking that
# the file did not change under it), a killer starts detections and ends them with kill -9 at random
# moments, and a reader parses the file over and over. Checks, and fails unless all hold:
#   - every qorhost run ended with exit code 0 or with one of the library's refusals on its error
#     output (in use, changed on disk) - never a failure without a reason;
#   - no hand edit was reverted: before each edit the editor finds its previous one still in the file;
#   - every detection that exited 0 left its system in the file; a killed one left it or not;
#   - the file was a complete configuration at every read, and loads with qorhost show at the end;
#   - no temporary file of a save is left once a save has run after the last kill.
# Prints the figures that docs/robustness.md records. Native build only (kill -9 of wine's programs
# would test wine). Not part of scripts/test-all.sh.
# Usage: scripts/config-faults.sh [SECONDS] [WORKERS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-6}
cmake --preset native >/dev/null
cmake --build --preset native -j 6 --target qorhost VarnexDemoAcquisition >/dev/null
exec python3 - "$PWD/build/native/bin/qorhost" "$seconds" "$workers" <<'PYTHON'
import json, os, random, re, signal, subprocess, sys, tempfile, threading, time

qorhost, seconds, workers = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
folder = tempfile.mkdtemp(prefix="config-faults-")
config = os.path.join(folder, "c.json")
deadline = time.monotonic() + seconds
lock = threading.Lock()
figures = {"runs": 0, "done": 0, "in use": 0, "changed on disk": 0, "unexplained": 0, "detections done": 0,
           "killed": 0, "edits": 0, "edits skipped (file changed while editing)": 0, "edits reverted": 0,
           "reads": 0, "reads incomplete": 0}
unexplained = []
refusals = {"in use": re.compile(r"is in use by another program( \(pid \d+\))?"),
            "changed on disk": re.compile(r"changed on disk since it was loaded; nothing was saved")}

def count(key, n=1):
    with lock:
        figures[key] += n

def run(arguments):
    return subprocess.run([qorhost] + arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

def worker(seed):
    rng = random.Random(seed)
    while time.monotonic() < deadline:
        step = rng.choice(["detect", "init", "reset", "sync"])
        result = run([step, config])
        count("runs")
        if result.returncode == 0:
            count("done")
            if step == "detect":
                count("detections done")
            continue
        for name, pattern in refusals.items():
            if pattern.search(result.stderr):
                count(name)
                break
        else:
            count("unexplained")
            with lock:
                unexplained.append(f"{step} exit {result.returncode}: {result.stderr.strip()}")

def killer(seed):
    rng = random.Random(seed)
    while time.monotonic() < deadline:
        child = subprocess.Popen([qorhost, "detect", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Detection saves about 1.5 s after its start (later when it waits for the lock); the kill falls
        # before, during or after the save.
        time.sleep(rng.uniform(0.8, 2.2))
        if child.poll() is None:
            child.send_signal(signal.SIGKILL)
            count("killed")
        child.wait()
        time.sleep(rng.uniform(0.0, 0.5))

def editor(seed):
    rng = random.Random(seed)
    last = None
    while time.monotonic() < deadline:
        time.sleep(rng.uniform(0.2, 2.5))
        before = os.stat(config)
        with open(config, "rb") as f:
            document = json.loads(f.read())
        if last is not None and document.get("handEdit") != last:
            count("edits reverted")
        document["handEdit"] = (last or 0) + 1
        text = json.dumps(document, indent=2) + "\n"
        # As an editor that warns about a file changed since it read it: no write over a change.
        now = os.stat(config)
        if (now.st_ino, now.st_mtime_ns, now.st_size) != (before.st_ino, before.st_mtime_ns, before.st_size):
            count("edits skipped (file changed while editing)")
            continue
        temporary = config + ".edit"
        with open(temporary, "w") as f:
            f.write(text)
        os.rename(temporary, config)
        last = document["handEdit"]
        count("edits")
    return last

def reader():
    while time.monotonic() < deadline:
        with open(config, "rb") as f:
            data = f.read()
        count("reads")
        try:
            document = json.loads(data)
            if document.get("format") != "RtQorConfiguration" or not isinstance(document.get("systems"), list):
                raise ValueError("not a configuration")
        except ValueError:
            count("reads incomplete")
        time.sleep(0.01)

def demo_systems():
    with open(config) as f:
        return len(json.load(f)["systems"])

subprocess.run([qorhost, "new", config], check=True, stdout=subprocess.DEVNULL)
threads = [threading.Thread(target=worker, args=(i,)) for i in range(workers)]
threads += [threading.Thread(target=killer, args=(100,)), threading.Thread(target=reader)]
edit_result = {}
threads.append(threading.Thread(target=lambda: edit_result.update(last=editor(200))))
start = time.monotonic()
for t in threads:
    t.start()
for t in threads:
    t.join()
elapsed = time.monotonic() - start

# One more save after the last kill removes what a killed save left behind.
final_init = run(["init", config])
shown = run(["show", "--json", config])
systems = demo_systems()
with open(config) as f:
    final_edit = json.load(f).get("handEdit")
leftovers = sorted(name for name in os.listdir(folder) if name != "c.json")

print(f"config-faults: {elapsed:.0f} s, {workers} step loops, one killer, one hand editor, one reader; file {config}")
for key, value in figures.items():
    print(f"  {key:45} {value}")
print(f"  {'demo systems in the file':45} {systems} (detections done {figures['detections done']}, killed {figures['killed']})")
print(f"  {'last hand edit / in the file':45} {edit_result.get('last')} / {final_edit}")
print(f"  {'files beside it after one more save':45} {leftovers or 'none'}")
problems = []
if figures["unexplained"]:
    problems.append("runs failed without a known refusal:\n    " + "\n    ".join(unexplained[:10]))
if figures["edits reverted"]:
    problems.append("hand edits were reverted")
if figures["reads incomplete"]:
    problems.append("the file was incomplete at a read")
if not (figures["detections done"] <= systems <= figures["detections done"] + figures["killed"]):
    problems.append("detections that exited 0 are missing from the file")
if final_edit != edit_result.get("last"):
    problems.append("the last hand edit is not in the file")
if final_init.returncode != 0 or shown.returncode != 0:
    problems.append("the file does not load at the end: " + final_init.stderr + shown.stderr)
if leftovers:
    problems.append("files left beside the configuration: " + ", ".join(leftovers))
for problem in problems:
    print("config-faults: FAILED: " + problem)
if not problems:
    subprocess.run(["rm", "-rf", folder])
    print("config-faults: every change is in the file or was refused with a message; the file always loaded")
sys.exit(1 if problems else 0)
PYTHON
