#!/usr/bin/env python3
"""Benchmark of many streams in one kvt -nw process.

A local Ntrip caster (in this script, on 127.0.0.1) serves the bundled RTCM 3
recording to every stream, each epoch re-dated to the moment it is sent, at
--rate epochs a second per stream, so that every observation passes the host
clock check. kvt retrieves N streams with both synchronised outputs on (the
ASCII file and the binary port, "waitTime" 5) and the ephemeris port; one
client reads each port. Printed:

- start-up: when the last stream had started, when the port client was
  accepted (log line, whole seconds) and got its first byte;
- over a window of --seconds after the start: CPU time of the process as a
  share of one core, peak memory (VmHWM), threads and descriptors;
- epochs lost: stream epochs of the released seconds that never reached the
  port, observations missing from those seconds, "old epoch" log lines;
- port delays: the first and the last byte of each released second after the
  data that release it (the first stream's copy of the first epoch "waitTime"
  seconds newer), median and 99th percentile;
- the time from SIGINT to the end of the process after the window, and during
  the start of a second run (--interrupt-after seconds into it).

    scripts/bench-streams.py [-n 100] [--seconds 60] [--rate 1] [--format RTCM_3.0]
                             [--rinex] [--kvt build/src/kvt] [--interrupt-after 3]

--format ZERO stores the streams as raw files instead of decoding them;
--rinex writes RINEX observation and navigation files too. Needs python3 only.
"""

import argparse
import bisect
import multiprocessing
import os
import resource
import selectors
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rtcm3replay  # noqa: E402  (the framing and re-dating of the replay script)

TOP = Path(__file__).resolve().parent.parent
RECORDING = TOP / "tests" / "data" / "streams" / "testglo.rtcm3"
WAIT_TIME = 5
GPS_MINUS_UTC_S = rtcm3replay.GPS_MINUS_UTC_TODAY_S
SETTLE_S = 2.0  # after the last start, before the window opens


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def raise_open_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def recorded_epochs():
    """The recording as epochs: each the frames up to and including its last observation."""
    epochs, current, last_time = [], [], None
    for frame in rtcm3replay.frames(RECORDING.read_bytes()):
        found = rtcm3replay.observation_time(frame)
        if found and rtcm3replay.has_epoch_time(frame, found[1]):
            number = found[0]
            stamp = rtcm3replay.get_field(frame, rtcm3replay.EPOCH_TIME_OFFSET, found[1])
            # 1004 and 1012 of one epoch: a new GPS time starts the next one.
            if number in rtcm3replay.GPS_OBSERVATIONS and last_time is not None and \
                    stamp != last_time and any(rtcm3replay.observation_time(f) for f in current):
                epochs.append(current)
                current = []
            if number in rtcm3replay.GPS_OBSERVATIONS:
                last_time = stamp
        current.append(frame)
    if current:
        epochs.append(current)
    return epochs


def dated_epoch(frames, gps_ms):
    """The bytes of one epoch with every observation dated gps_ms (GPS ms since 1980)."""
    out = bytearray()
    utc_ms = gps_ms - GPS_MINUS_UTC_S * 1000
    for original in frames:
        frame = bytearray(original)
        found = rtcm3replay.observation_time(frame)
        if found:
            number, bits = found
            if number in rtcm3replay.GPS_OBSERVATIONS:
                value = gps_ms % rtcm3replay.MS_PER_WEEK
            else:
                value = (utc_ms + rtcm3replay.MOSCOW_AHEAD_OF_UTC_MS) % rtcm3replay.MS_PER_DAY
            rtcm3replay.set_field(frame, rtcm3replay.EPOCH_TIME_OFFSET, bits, value)
        out += frame
    return bytes(out)


def gps_ms_now():
    return int((time.time() - rtcm3replay.UNIX_TO_GPS_EPOCH_S + GPS_MINUS_UTC_S) * 1000)


def caster(listener, rate, stop, ticks_out):
    """Serves every client that asks for any mount point; one epoch per 1/rate s.

    Sends ticks_out, at the end, (epoch key, monotonic time of the first
    client's copy) for every epoch sent to at least one client."""
    raise_open_file_limit()
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    epochs = recorded_epochs()
    selector = selectors.DefaultSelector()
    listener.setblocking(False)
    selector.register(listener, selectors.EVENT_READ, "listen")
    requests, streams, pending = {}, [], {}
    ticks = []
    period_ms = 1000.0 / rate
    # Ticks on whole milliseconds of GPS time, the first on a whole second.
    start_ms = (gps_ms_now() // 1000 + 1) * 1000
    tick = 0

    def drop(conn):
        if conn in streams:
            streams.remove(conn)
        requests.pop(conn, None)
        pending.pop(conn, None)
        try:
            selector.unregister(conn)
        except (KeyError, ValueError):
            pass
        conn.close()

    def send(conn, data):
        if conn in pending:
            pending[conn] += data
            return
        try:
            sent = conn.send(data)
        except BlockingIOError:
            sent = 0
        except OSError:
            drop(conn)
            return
        if sent < len(data):
            pending[conn] = bytearray(data[sent:])
            selector.modify(conn, selectors.EVENT_READ | selectors.EVENT_WRITE, "stream")

    while not stop.is_set():
        due_ms = start_ms + round(tick * period_ms)
        timeout = (due_ms - gps_ms_now()) / 1000.0
        if timeout <= 0:
            data = dated_epoch(epochs[tick % len(epochs)], due_ms)
            first = None
            for conn in list(streams):
                send(conn, data)
                if first is None:
                    first = time.monotonic()
            if first is not None:
                ticks.append((due_ms // 1000 + (1 if due_ms % 1000 >= 500 else 0), first))
            tick += 1
            continue
        for key, events in selector.select(min(timeout, 0.05)):
            conn = key.fileobj
            if key.data == "listen":
                while True:
                    try:
                        client, _ = listener.accept()
                    except BlockingIOError:
                        break
                    client.setblocking(False)
                    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    requests[client] = b""
                    selector.register(client, selectors.EVENT_READ, "stream")
                continue
            if events & selectors.EVENT_READ:
                try:
                    chunk = conn.recv(4096)
                except (BlockingIOError, InterruptedError):
                    chunk = None
                except OSError:
                    chunk = b""
                if chunk == b"":
                    drop(conn)
                    continue
                if chunk and conn in requests:
                    requests[conn] += chunk
                    if b"\r\n\r\n" in requests[conn] or b"\n\n" in requests[conn]:
                        del requests[conn]
                        streams.append(conn)
                        send(conn, b"ICY 200 OK\r\n\r\n")
            if events & selectors.EVENT_WRITE and conn in pending:
                try:
                    sent = conn.send(pending[conn])
                except BlockingIOError:
                    sent = 0
                except OSError:
                    drop(conn)
                    continue
                del pending[conn][:sent]
                if not pending[conn]:
                    del pending[conn]
                    selector.modify(conn, selectors.EVENT_READ, "stream")
    ticks_out.send(ticks)
    for conn in list(streams) + list(requests):
        conn.close()


def epoch_key(week, seconds):
    return week * 604800 + int(seconds + 0.5)


def port_client(port, path, stop, result_out):
    """Reads the binary port from the program's start on into the file at path, so
    that no parsing holds up the reading: sends the connection time, the time of the
    connection's end (None while open) and (end offset, time) of every read."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    connected = ended = None
    reads = []
    conn = None
    while not stop.is_set() and conn is None:
        try:
            conn = socket.create_connection(("127.0.0.1", port), timeout=1)
            connected = time.monotonic()
        except OSError:
            time.sleep(0.02)
    if conn is not None:
        conn.settimeout(0.2)
        offset = 0
        # One buffer for all reads: a fresh one of megabytes per read costs the
        # reader more time than the program takes to send a second.
        buffer = memoryview(bytearray(1 << 22))
        with open(path, "wb") as out:
            while not stop.is_set():
                try:
                    size = conn.recv_into(buffer)
                except socket.timeout:
                    continue
                except OSError:
                    size = 0
                now = time.monotonic()
                if not size:
                    ended = now
                    break
                out.write(buffer[:size])
                offset += size
                reads.append((offset, now))
        conn.close()
    result_out.send((connected, ended, reads))


def released_seconds(path, reads):
    """Per second released on the port: (time of its first byte, of its last byte,
    stations, observations, most observations of one station); and whether the
    stream kept the port's framing."""
    data = open(path, "rb").read() if reads else b""
    ends = [end for end, _ in reads]

    def arrival(offset):
        return reads[bisect.bisect_right(ends, offset)][1]

    seconds = {}
    position = 0
    while position < len(data):
        if data[position] != 0x41:  # 'A'
            return seconds, False
        start = position
        position += 1
        records = {}
        key = None
        while position < len(data) and data[position] == 0x42:  # 'B' and a record
            if position + 121 > len(data):
                return seconds, True  # cut off by the end of the run
            station = data[position + 5:position + 26].split(b"\0")[0]
            week, tow = struct.unpack_from("<id", data, position + 37)
            key = epoch_key(week, tow)
            records[station] = records.get(station, 0) + 1
            position += 121
        if position >= len(data):
            return seconds, True
        if data[position] != 0x43 or key is None:  # 'C'
            return seconds, False
        seconds[key] = (arrival(start), arrival(position), len(records), sum(records.values()),
                        max(records.values()))
        position += 1
    return seconds, True


def drain_client(port, stop, result_out):
    """Reads whatever the ephemeris port sends; reports the byte count."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    received, conn = 0, None
    while not stop.is_set() and conn is None:
        try:
            conn = socket.create_connection(("127.0.0.1", port), timeout=1)
        except OSError:
            time.sleep(0.05)
    if conn is not None:
        conn.settimeout(0.2)
        while not stop.is_set():
            try:
                data = conn.recv(1 << 16)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            received += len(data)
        conn.close()
    result_out.send(received)


def mount_name(index):
    """AAAA0, AAAB0, ...: the first four characters differ, as in a network."""
    letters = ""
    for _ in range(4):
        letters = chr(ord("A") + index % 26) + letters
        index //= 26
    return letters + "0"


def write_settings(path, work, args, caster_port, out_port, eph_port):
    entries = ", ".join(
        f'"//user:pass@127.0.0.1:{caster_port}/{mount_name(i)} {args.format} 50.09 8.66 no"'
        for i in range(args.streams))
    lines = [
        "[General]",
        f"mountPoints={entries}",
        f"logFile={work}/kvt.log",
        f"outFile={work}/sync.txt",
        f"outPort={out_port}",
        f"outEphPort={eph_port}",
        f"waitTime={WAIT_TIME}",
        "rnxIntr=15 min",
        "ephIntr=1 day",
    ]
    if args.rinex or args.format == "ZERO":
        (work / "rinex").mkdir(exist_ok=True)
        lines.append(f"rnxPath={work}/rinex")
    if args.rinex:
        (work / "eph").mkdir(exist_ok=True)
        lines.append(f"ephPath={work}/eph")
    path.write_text("\n".join(lines) + "\n")


def log_lines(work):
    try:
        return (work / "kvt.log").read_text(errors="replace").splitlines()
    except FileNotFoundError:
        return []


def started_streams(work):
    return sum(1 for line in log_lines(work) if " Get Data: " in line)


def log_time(line):
    """UTC seconds since 1970 of a log line's stamp "yy-MM-dd hh:mm:ss"."""
    stamp = datetime.strptime(line[:17], "%y-%m-%d %H:%M:%S").replace(tzinfo=timezone.utc)
    return stamp.timestamp()


def launch(kvt, work, conf):
    environment = dict(os.environ, HOME=str(work))
    environment.pop("DISPLAY", None)
    return subprocess.Popen([kvt, "-nw", "--conf", str(conf)], env=environment,
                            stdout=subprocess.DEVNULL, stderr=open(work / "kvt.err", "wb"))


def interrupt(process, limit_s):
    """Seconds from SIGINT to the end of the process (killed after limit_s)."""
    start = time.monotonic()
    process.send_signal(signal.SIGINT)
    try:
        process.wait(timeout=limit_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None
    return time.monotonic() - start


def proc_status(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def first_sends(ticks):
    """For every second T, the first send of an epoch of second T or later."""
    keys = [key for key, _ in ticks]
    return lambda second: (
        ticks[i][1] if (i := bisect.bisect_left(keys, second)) < len(ticks) else None)


class Caster:
    """The caster in a process of its own."""

    def __init__(self, rate):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4096)
        self.port = listener.getsockname()[1]
        self.stop = multiprocessing.Event()
        self.ticks_in, ticks_out = multiprocessing.Pipe(duplex=False)
        self.process = multiprocessing.Process(target=caster,
                                               args=(listener, rate, self.stop, ticks_out))
        self.process.start()
        listener.close()

    def end(self):
        """Stops serving; returns the ticks it sent."""
        self.stop.set()
        ticks = self.ticks_in.recv()
        self.process.join()
        return ticks


def interrupted_start(kvt, work, args):
    """SIGINT args.interrupt_after seconds into a start: (seconds to the end, streams started)."""
    work.mkdir()
    source = Caster(args.rate)
    conf = work / "kvt.conf"
    write_settings(conf, work, args, source.port, free_port(), free_port())
    process = launch(kvt, work, conf)
    time.sleep(args.interrupt_after)
    started = started_streams(work)
    took = interrupt(process, 300)
    source.end()
    return took, started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--streams", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=60.0, help="measuring window")
    parser.add_argument("--rate", type=float, default=1.0, help="epochs per second per stream")
    parser.add_argument("--format", default="RTCM_3.0", help="decoder of every stream")
    parser.add_argument("--rinex", action="store_true",
                        help="also RINEX observation and navigation files")
    parser.add_argument("--kvt", default="build/src/kvt", help="the program to measure")
    parser.add_argument("--interrupt-after", type=float, default=3.0, metavar="SECONDS",
                        help="SIGINT this long into a second start (0: no second start)")
    args = parser.parse_args()
    kvt = args.kvt
    if not os.access(kvt, os.X_OK):
        sys.exit(f"no {kvt}: build first")
    raise_open_file_limit()

    with tempfile.TemporaryDirectory(prefix="kvt-bench.") as directory:
        work = Path(directory)
        source = Caster(args.rate)
        out_port, eph_port = free_port(), free_port()
        while eph_port == out_port:
            eph_port = free_port()
        conf = work / "kvt.conf"
        write_settings(conf, work, args, source.port, out_port, eph_port)

        stop = multiprocessing.Event()
        port_in, port_out = multiprocessing.Pipe(duplex=False)
        eph_in, eph_out = multiprocessing.Pipe(duplex=False)
        clients = [
            multiprocessing.Process(target=port_client,
                                    args=(out_port, work / "port.bin", stop, port_out)),
            multiprocessing.Process(target=drain_client, args=(eph_port, stop, eph_out)),
        ]
        launched_wall = time.time()
        launched = time.monotonic()
        process = launch(kvt, work, conf)
        for client in clients:
            client.start()

        while started_streams(work) < args.streams:
            if process.poll() is not None:
                stop.set()
                source.end()
                sys.exit("kvt ended:\n" + (work / "kvt.err").read_text(errors="replace"))
            time.sleep(0.05)
        all_started = time.monotonic() - launched
        time.sleep(SETTLE_S)

        cpu1, t1 = cpu_seconds(process.pid), time.monotonic()
        time.sleep(args.seconds)
        cpu2, t2 = cpu_seconds(process.pid), time.monotonic()
        peak_kb = proc_status(process.pid, "VmHWM")
        threads = proc_status(process.pid, "Threads")
        descriptors = len(os.listdir(f"/proc/{process.pid}/fd"))
        interrupted_at = time.monotonic()
        stop_s = interrupt(process, 60)

        stop.set()
        ticks = source.end()
        connected, dropped, reads = port_in.recv()
        eph_bytes = eph_in.recv()
        for client in clients:
            client.join()
        lines = log_lines(work)
        seconds, framed = released_seconds(work / "port.bin", reads)
        first_byte = reads[0][1] if reads else None

        interrupted = None
        if args.interrupt_after > 0:
            interrupted = interrupted_start(kvt, work / "second", args)

    elapsed = t2 - t1
    cpu = cpu2 - cpu1
    sent = first_sends(ticks)

    def released(second):
        return sent(second + WAIT_TIME)

    # Seconds sent to every stream and released within the window.
    window = [key for key in seconds if (begin := sent(key)) is not None and begin >= t1 and
              (end := released(key)) is not None and end <= t2]
    print(f"streams            {args.streams} ({args.format}, {args.rate:g} epochs/s each"
          f"{', RINEX files' if args.rinex else ''}), waitTime {WAIT_TIME}")
    print(f"start              last of {args.streams} streams started after {all_started:.1f} s")
    accepted = [line for line in lines if "New Connection # 1" in line]
    if accepted:
        # The log's stamps are whole seconds: the end of the stamp's second.
        print(f"port client        connected after {connected - launched:.1f} s, accepted within "
              f"{log_time(accepted[0]) + 1 - launched_wall:.1f} s (log)", end="")
    else:
        print("port client        never accepted", end="")
    if first_byte is not None:
        print(f", first byte after {first_byte - launched:.1f} s")
    else:
        print(", no byte received")
    print(f"window             {elapsed:.1f} s")
    print(f"CPU time           {cpu:.2f} s = {100.0 * cpu / elapsed:.1f} % of one core")
    print(f"peak memory        {peak_kb / 1024.0:.1f} MB (VmHWM), {threads} threads, "
          f"{descriptors} descriptors")
    if args.format != "ZERO":
        thrown = sum(1 for line in lines if "thrown away" in line)
        lost_epochs = sum(args.streams - seconds[key][2] for key in window)
        lost_records = sum(args.streams * seconds[key][4] - seconds[key][3] for key in window)
        print(f"released seconds   {len(window)} in the window, "
              f"{sum(seconds[key][3] for key in window)} observations on the port")
        print(f"epochs lost        {lost_epochs} stream epochs, {lost_records} observations, "
              f"{thrown} \"old epoch\" log lines{'; port client DROPPED' if dropped is not None and dropped < interrupted_at else ''}"
              f"{'; port stream NOT FRAMED' if not framed else ''}")
        if window:
            first = [1000.0 * (seconds[key][0] - released(key)) for key in window]
            last = [1000.0 * (seconds[key][1] - released(key)) for key in window]
            print(f"port delay         first byte {statistics.median(first):.1f} ms median, "
                  f"{percentile(first, 0.99):.1f} ms p99; last byte "
                  f"{statistics.median(last):.1f} ms median, {percentile(last, 0.99):.1f} ms p99")
    print(f"ephemeris port     {eph_bytes} bytes")
    print("SIGINT after start " + (f"{stop_s:.2f} s to the end" if stop_s is not None
                                   else "no end within 60 s"))
    if interrupted is not None:
        took, started_then = interrupted
        print(f"SIGINT in start    {args.interrupt_after:g} s into a start ({started_then} streams "
              "started): " + (f"{took:.2f} s to the end" if took is not None
                              else "no end within 300 s"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
