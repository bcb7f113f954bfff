#!/usr/bin/env python3
"""Runs two builds of kvt side by side on the demo's data and compares what they write.

One replay of the bundled RTCM 3 recording (re-dated to the present) feeds a local
str2str caster with two mount points; both programs retrieve both streams at the same
time, each with its own settings and folders, and write RINEX observation and
navigation files, the ASCII synchronised output, the log, and serve both TCP ports to
a client that records every byte. The replay is held back until both programs have
joined the caster, so that both see the same frames from the first one on. Then every
file is compared byte for byte; the logs are compared without their time stamps and
latency figures, which follow the host clock.

    scripts/compare-builds.py OLD_KVT NEW_KVT [--seconds 75] [--keep]

The first run retrieves one stream with RINEX 2.11 files: every byte must be the same.
The second retrieves both streams with RINEX 3.00 files; there the order of the two
streams within a synchronised epoch, and of their ephemerides on the port, follows
which thread is first, so those outputs are compared with the records of each epoch
sorted. Exit status 0 when all is identical, 1 otherwise (the differences are printed).
"""

import argparse
import difflib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
RECORDING = TOP / "tests" / "data" / "streams" / "testglo.rtcm3"
TABLE = "RTCM 3.0;1004(1),1012(1);2;GPS+GLO;DEMO;JPN;35.6;139.7;0;0;str2str;none;B;N;2400;"
LOG_STAMP = re.compile(rb"^\d\d-\d\d-\d\d \d\d:\d\d:\d\d ")
NUMBER = re.compile(rb"\d+(\.\d+)?")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def record_port(port, path, stop):
    """Connects to a port of the program and writes every byte it sends to path."""
    deadline = time.monotonic() + 20
    while not stop.is_set():
        try:
            connection = socket.create_connection(("127.0.0.1", port), timeout=1)
            break
        except OSError:
            if time.monotonic() > deadline:
                return
            time.sleep(0.1)
    else:
        return
    with connection, open(path, "wb") as out:
        connection.settimeout(0.5)
        while True:
            try:
                data = connection.recv(65536)
            except socket.timeout:
                if stop.is_set():
                    return
                continue
            if not data:
                return
            out.write(data)


def settings(work, ports, v3, streams):
    mounts = ", ".join(
        f'"//demo:demo@127.0.0.1:{port}/DEMO{i + 1} RTCM_3.0 35.6 139.7 no"'
        for i, port in enumerate(ports["casters"][:streams]))
    three = 2 if v3 else 0
    return f"""[General]
mountPoints={mounts}
rnxPath={work}/rinex
rnxIntr=1 min
rnxV3={three}
ephPath={work}/nav
ephIntr=1 day
ephV3={three}
outFile={work}/sync.txt
outPort={ports["out"]}
outEphPort={ports["eph"]}
logFile={work}/kvt.log
waitTime=2
perfIntr=1 min
"""


def log_of(work):
    try:
        return (work / "kvt.log").read_bytes()
    except FileNotFoundError:
        return b""


def run_pair(binaries, root, seconds, v3, streams):
    feed = free_port()
    casters = [free_port(), free_port()]
    while casters[1] == casters[0]:
        casters[1] = free_port()
    processes = []
    replay = subprocess.Popen(
        [sys.executable, str(TOP / "scripts" / "rtcm3replay.py"), "--tcp-listen", str(feed),
         "--source-gps-utc", "15", "--wait-for-go", "--duration", str(seconds),
         str(RECORDING)], stdin=subprocess.PIPE)
    processes.append(replay)
    time.sleep(0.5)
    caster_log = open(root / "str2str.log", "wb")
    caster = subprocess.Popen(
        ["str2str", "-in", f"tcpcli://127.0.0.1:{feed}"] +
        sum([["-out", f"ntripc://demo:demo@:{port}/DEMO{i + 1}:DEMO{i + 1};{TABLE}"]
             for i, port in enumerate(casters)], []),
        stdout=caster_log, stderr=subprocess.STDOUT)
    processes.append(caster)
    time.sleep(1)

    stop = threading.Event()
    recorders = []
    programs = []
    listeners = []
    for name, binary in binaries.items():
        work = root / name
        for folder in ("home/.config/FZA", "rinex", "nav", "run", "ports"):
            (work / folder).mkdir(parents=True)
        (work / "run").chmod(0o700)
        ports = {"casters": casters, "out": free_port(), "eph": free_port()}
        conf = work / "home/.config/FZA/FZA_NTRIP_Client.conf"
        conf.write_text(settings(work, ports, v3, streams))
        environment = dict(os.environ, HOME=str(work / "home"),
                           XDG_RUNTIME_DIR=str(work / "run"))
        programs.append(subprocess.Popen([binary, "-nw"], env=environment,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        listeners.append((work, ports))

    # Both programs start their threads 100 ms apart and join the caster at once.
    # The port clients join after that, so that the clients' log lines follow
    # the streams' in both logs, whenever a build starts to accept them.
    time.sleep(4)
    for work, ports in listeners:
        for port_name in ("out", "eph"):
            recorder = threading.Thread(target=record_port, args=(
                ports[port_name], work / "ports" / f"{port_name}Port.bin", stop))
            recorder.start()
            recorders.append(recorder)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and not all(
            b"New Connection # 1" in log_of(work) for work, _ in listeners):
        time.sleep(0.1)
    replay.stdin.write(b"go\n")
    replay.stdin.flush()
    time.sleep(seconds + 6)
    for program in programs:
        program.send_signal(signal.SIGINT)
    for program in programs:
        program.wait(timeout=30)
    stop.set()
    for recorder in recorders:
        recorder.join()
    for process in processes:
        process.send_signal(signal.SIGINT)
    for process in processes:
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
    caster_log.close()


def without_clock(text):
    """A log with its time stamps and latency figures masked."""
    lines = []
    for line in text.splitlines(keepends=True):
        line = LOG_STAMP.sub(b"", line)
        if b"latency" in line.lower():
            line = NUMBER.sub(b"#", line)
        lines.append(line)
    return lines


def epochs_sorted(name, data):
    """The synchronised outputs and the ephemeris port with the records of each epoch
    (or all ephemeris records) in sorted order."""
    if name == "sync.txt":
        blocks, block = [], []
        for line in data.splitlines(keepends=True):
            if line == b"A\n" and block:
                blocks.append(block)
                block = []
            block.append(line)
        blocks.append(block)
        return b"".join(b"".join([b[0]] + sorted(b[1:])) for b in blocks)
    if name == "outPort.bin":
        out, records, position = [], [], 0
        while position < len(data):
            marker = data[position:position + 1]
            if marker == b"B":
                records.append(data[position:position + 121])
                position += 121
                continue
            if marker == b"C":
                out += sorted(records)
                records = []
            out.append(marker)
            position += 1
        return b"".join(out + sorted(records))
    if name == "ephPort.bin":
        records = []
        for line in data.splitlines(keepends=True):
            if not line.startswith(b" ") or not records:
                records.append(b"")
            records[-1] += line
        return b"".join(sorted(records))
    return data


def compare(root, ordered):
    old, new = root / "old", root / "new"
    files = sorted({p.relative_to(old) for p in old.rglob("*") if p.is_file()} |
                   {p.relative_to(new) for p in new.rglob("*") if p.is_file()})
    files = [f for f in files if f.parts[0] != "home" and f.parts[0] != "run"]
    same = True
    for name in files:
        a, b = old / name, new / name
        if not a.exists() or not b.exists():
            print(f"  only in {'new' if b.exists() else 'old'}: {name}")
            same = False
            continue
        da, db = a.read_bytes(), b.read_bytes()
        if name.name == "kvt.log":
            da, db = without_clock(da), without_clock(db)
            identical = da == db
        elif not ordered:
            da, db = epochs_sorted(name.name, da), epochs_sorted(name.name, db)
            identical = da == db
        else:
            identical = da == db
        detail = f"{len(a.read_bytes())} bytes" if identical else "DIFFERENT"
        print(f"  {name}: {detail}")
        if not identical:
            same = False
            la = da if isinstance(da, list) else da.splitlines(keepends=True)
            lb = db if isinstance(db, list) else db.splitlines(keepends=True)
            diff = difflib.unified_diff([x.decode("latin-1") for x in la],
                                        [x.decode("latin-1") for x in lb], "old", "new", n=1)
            sys.stdout.writelines(list(diff)[:40])
    return same, len(files)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old", help="kvt program of the old build")
    parser.add_argument("new", help="kvt program of the new build")
    parser.add_argument("--seconds", type=float, default=75, help="seconds of data (75)")
    parser.add_argument("--keep", action="store_true", help="keep the work folders")
    args = parser.parse_args()
    binaries = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}

    all_same = True
    for v3, streams in ((False, 1), (True, 2)):
        root = Path(tempfile.mkdtemp(prefix="kvt-compare."))
        print(f"RINEX {'3.00' if v3 else '2.11'}, {streams} stream(s), in {root}:")
        run_pair(binaries, root, args.seconds, v3, streams)
        same, count = compare(root, ordered=streams == 1)
        print(f"  {count} files, {'all identical' if same else 'differences found'}")
        all_same = all_same and same
        if not args.keep:
            shutil.rmtree(root)
    return 0 if all_same else 1


if __name__ == "__main__":
    sys.exit(main())
