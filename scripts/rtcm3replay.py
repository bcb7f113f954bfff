#!/usr/bin/env python3
"""Replays an RTCM 3 recording in real time, re-dated to the present.

Every observation message gets a new epoch time: 1001-1004 the GPS epoch time
(DF004, ms of the GPS week), 1009-1012 the GLONASS epoch time (DF034, ms of the
Moscow day). The offsets between epochs stay as recorded; the first epoch is
dated to the moment the replay starts, and GLONASS times use today's GPS-UTC of
18 s. The CRC-24Q of each changed frame is computed afresh; every other frame
(1019, 1020, 1005, ...) passes unchanged, bytes outside frames are dropped.

The frames go to stdout or, with --tcp-listen PORT, to the one client that
connects to 127.0.0.1:PORT, paced by their epochs (--speed scales the pace).
--loop N plays the recording N times in a row, each pass dated on from the
end of the one before, and --duration S ends the replay S seconds of data
after its first epoch, so that a short recording gives a long run.
--keep-dates sends the frames with their recorded times (only paced), and
--wait-for-go holds the first frame back until a line arrives on stdin, so
that a test can release the data once its client has joined the caster.
A real Ntrip caster can then serve the stream:

    rtcm3replay.py --tcp-listen 5000 --source-gps-utc 15 testglo.rtcm3 &
    str2str -in tcpcli://127.0.0.1:5000 -out 'ntripc://user:pass@:2101/TEST:...'
"""

import argparse
import socket
import sys
import time

PREAMBLE = 0xD3
CRC24Q_POLY = 0x1864CFB

GPS_OBSERVATIONS = range(1001, 1005)
GLONASS_OBSERVATIONS = range(1009, 1013)
EPOCH_TIME_OFFSET = 24  # bits: message number (DF002, 12) and station id (DF003, 12)
GPS_TIME_BITS = 30  # DF004
GLONASS_TIME_BITS = 27  # DF034

MS_PER_DAY = 86400000
MS_PER_WEEK = 7 * MS_PER_DAY
MOSCOW_AHEAD_OF_UTC_MS = 3 * 3600 * 1000
UNIX_TO_GPS_EPOCH_S = 315964800  # 1970-01-01 to 1980-01-06
GPS_MINUS_UTC_TODAY_S = 18  # since 2017-01-01


def crc24q_table():
    """The CRC-24Q of every byte value, for a byte at a time."""
    table = []
    for byte in range(256):
        crc = byte << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= CRC24Q_POLY
        table.append(crc & 0xFFFFFF)
    return table


CRC24Q_TABLE = crc24q_table()


def crc24q(data):
    crc = 0
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFF) ^ CRC24Q_TABLE[(crc >> 16) ^ byte]
    return crc


def frames(data):
    """Yields every CRC-checked frame; a false preamble costs one byte."""
    position = 0
    while position + 3 <= len(data):
        if data[position] != PREAMBLE:
            position += 1
            continue
        length = ((data[position + 1] & 0x03) << 8) | data[position + 2]
        end = position + 3 + length + 3
        if end > len(data):
            position += 1
            continue
        body = data[position:end - 3]
        if crc24q(body) == int.from_bytes(data[end - 3:end], "big"):
            yield bytearray(data[position:end])
            position = end
        else:
            position += 1


def message_number(frame):
    payload = frame[3:-3]
    if len(payload) < 2:
        return 0
    return (payload[0] << 4) | (payload[1] >> 4)


def get_field(frame, offset, bits):
    payload = int.from_bytes(frame[3:-3], "big")
    size = (len(frame) - 6) * 8
    return (payload >> (size - offset - bits)) & ((1 << bits) - 1)


def set_field(frame, offset, bits, value):
    """Writes a payload field and recomputes the frame's CRC."""
    payload_bytes = len(frame) - 6
    payload = int.from_bytes(frame[3:-3], "big")
    shift = payload_bytes * 8 - offset - bits
    payload &= ~(((1 << bits) - 1) << shift)
    payload |= (value & ((1 << bits) - 1)) << shift
    frame[3:-3] = payload.to_bytes(payload_bytes, "big")
    frame[-3:] = crc24q(frame[:-3]).to_bytes(3, "big")


def nearest(reference, value, period):
    """The time congruent to value modulo period that lies nearest to reference."""
    candidate = reference - reference % period + value
    if candidate - reference > period // 2:
        candidate -= period
    elif reference - candidate > period // 2:
        candidate += period
    return candidate


class Redater:
    """Maps recorded epoch times to GPS times of today, keeping their offsets."""

    def __init__(self, source_gps_utc_s, now_gps_ms):
        self.source_gps_utc_ms = source_gps_utc_s * 1000
        self.now_gps_ms = now_gps_ms
        self.last = None  # recorded time of the previous epoch, ms on a free timeline
        self.first = None
        self.shift = None
        self.pass_offset = 0

    def start_pass(self, offset_ms):
        """Starts the recording again; its times move on by offset_ms."""
        self.last = None
        self.pass_offset = offset_ms

    def recorded_gps(self, number, epoch_time):
        """The recorded epoch as GPS ms, on a timeline that starts in week 0."""
        if number in GPS_OBSERVATIONS:
            period = MS_PER_WEEK
            gps = epoch_time
        else:
            period = MS_PER_DAY
            gps = (epoch_time - MOSCOW_AHEAD_OF_UTC_MS + self.source_gps_utc_ms) % MS_PER_DAY
        if self.last is None:
            return gps
        return nearest(self.last, gps, period)

    def redate(self, number, epoch_time):
        """Returns (new epoch time field, recorded GPS ms, loop offset included)."""
        in_pass = self.recorded_gps(number, epoch_time)
        self.last = in_pass
        recorded = in_pass + self.pass_offset
        if self.first is None:
            self.first = recorded
            # Whole seconds, so that fractions of a second stay as recorded.
            self.shift = (self.now_gps_ms - recorded) // 1000 * 1000
        gps = recorded + self.shift
        if number in GPS_OBSERVATIONS:
            return gps % MS_PER_WEEK, recorded
        utc = gps - GPS_MINUS_UTC_TODAY_S * 1000
        return (utc + MOSCOW_AHEAD_OF_UTC_MS) % MS_PER_DAY, recorded


class Pacer:
    """Waits until an epoch is due: its offset from the first, divided by speed."""

    def __init__(self, speed):
        self.speed = speed
        self.start_wall = None
        self.first = None

    def wait_for(self, recorded_ms):
        if self.first is None:
            self.first = recorded_ms
            self.start_wall = time.monotonic()
            return
        due = self.start_wall + (recorded_ms - self.first) / 1000.0 / self.speed
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)


def observation_time(frame):
    """(message number, epoch time bits) of an observation frame, else None."""
    number = message_number(frame)
    if number in GPS_OBSERVATIONS:
        return number, GPS_TIME_BITS
    if number in GLONASS_OBSERVATIONS:
        return number, GLONASS_TIME_BITS
    return None


def has_epoch_time(frame, bits):
    return len(frame) - 6 >= (EPOCH_TIME_OFFSET + bits + 7) // 8


def pass_length(data, source_gps_utc_s):
    """Recorded time of one pass: first to last epoch plus one epoch interval."""
    timeline = Redater(source_gps_utc_s, 0)
    times = set()
    for frame in frames(data):
        found = observation_time(frame)
        if found and has_epoch_time(frame, found[1]):
            number, bits = found
            times.add(timeline.redate(number, get_field(frame, EPOCH_TIME_OFFSET, bits))[1])
    times = sorted(times)
    if len(times) < 2:
        return 1000
    return times[-1] - times[0] + min(b - a for a, b in zip(times, times[1:]))


def replay(data, sink, speed, source_gps_utc_s, loops=1, duration_s=None, keep_dates=False):
    length = pass_length(data, source_gps_utc_s) if loops > 1 else 0
    now_gps_ms = int((time.time() - UNIX_TO_GPS_EPOCH_S + GPS_MINUS_UTC_TODAY_S) * 1000)
    redater = Redater(source_gps_utc_s, now_gps_ms)
    pacer = Pacer(speed)
    recorded_frames = list(frames(data))
    for loop in range(loops):
        redater.start_pass(loop * length)
        for original in recorded_frames:
            frame = bytearray(original)
            found = observation_time(frame)
            if found:
                number, bits = found
                if not has_epoch_time(frame, bits):
                    continue
                epoch_time = get_field(frame, EPOCH_TIME_OFFSET, bits)
                new_time, recorded = redater.redate(number, epoch_time)
                if duration_s is not None and recorded - redater.first >= duration_s * 1000:
                    return
                pacer.wait_for(recorded)
                if not keep_dates:
                    set_field(frame, EPOCH_TIME_OFFSET, bits, new_time)
            sink(bytes(frame))


def serve_one_client(port, start_delay):
    """Accepts one client on 127.0.0.1:port; returns the connection."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    connection, _ = server.accept()
    server.close()
    if start_delay > 0:
        time.sleep(start_delay)
    return connection


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", help="RTCM 3 recording")
    parser.add_argument("--speed", type=float, default=1.0,
                        help="replay speed factor (default 1: real time)")
    parser.add_argument("--tcp-listen", type=int, metavar="PORT",
                        help="serve one TCP client on 127.0.0.1:PORT instead of stdout")
    parser.add_argument("--start-delay", type=float, default=0.0, metavar="SECONDS",
                        help="wait this long after the client connected")
    parser.add_argument("--source-gps-utc", type=int, default=GPS_MINUS_UTC_TODAY_S,
                        metavar="SECONDS",
                        help="GPS-UTC when the recording was made, for its GLONASS times "
                             "(default 18; 15 for 2009-2011, 14 for 2006-2008)")
    parser.add_argument("--loop", type=int, default=1, metavar="N",
                        help="play the recording N times, each pass dated after the last")
    parser.add_argument("--duration", type=float, metavar="SECONDS",
                        help="end before the first epoch SECONDS after the first one")
    parser.add_argument("--keep-dates", action="store_true",
                        help="send the recorded epoch times unchanged (only paced)")
    parser.add_argument("--wait-for-go", action="store_true",
                        help="hold the first frame back until a line arrives on stdin; "
                             "end without sending when stdin closes first")
    args = parser.parse_args()
    if args.speed <= 0:
        parser.error("--speed must be positive")
    if args.loop < 1:
        parser.error("--loop must be at least 1")
    if args.duration is not None and args.duration <= 0:
        parser.error("--duration must be positive")
    if args.keep_dates and args.loop > 1:
        parser.error("--loop needs re-dated times: passes with the same dates would overlap")
    with open(args.file, "rb") as f:
        data = f.read()

    if args.tcp_listen is not None:
        connection = serve_one_client(args.tcp_listen, args.start_delay)
        sink = connection.sendall
    else:
        out = sys.stdout.buffer

        def sink(frame):
            out.write(frame)
            out.flush()
    if args.wait_for_go and not sys.stdin.readline():
        return 0
    try:
        replay(data, sink, args.speed, args.source_gps_utc, args.loop, args.duration,
               args.keep_dates)
    except (BrokenPipeError, ConnectionResetError):
        print("rtcm3replay: the client went away", file=sys.stderr)
        return 1
    if args.tcp_listen is not None:
        connection.shutdown(socket.SHUT_RDWR)
        connection.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
