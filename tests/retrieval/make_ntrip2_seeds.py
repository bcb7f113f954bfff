#!/usr/bin/env python3
"""Writes the seeds of the Ntrip 2.0 answer fuzz target (retrieval_ntrip2answer_fuzz)
into tests/data/retrieval/ntrip2corpus: hand-made caster answers. The first byte of
each seed chooses the size of the pieces the harness feeds."""
import os
import sys

RTCM = bytes.fromhex("d300133ed00003") + bytes(range(32))


def chunked(payload, sizes, extension=b"", trailer=b""):
    body, at, k = b"", 0, 0
    while at < len(payload):
        data = payload[at:at + sizes[k % len(sizes)]]
        at, k = at + len(data), k + 1
        body += b"%x" % len(data) + extension + b"\r\n" + data + b"\r\n"
    return body + b"0" + extension + b"\r\n" + trailer + b"\r\n"


SEEDS = {
    "stream-chunked": b"\x03HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\n"
    b"Content-Type: gnss/data\r\nTransfer-Encoding: chunked\r\n\r\n"
    + chunked(RTCM * 3, [5, 17, 1], b";ext=1", b"X-Trailer: y\r\n"),
    "sourcetable": b"\x10HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n"
    b"Transfer-Encoding: chunked\r\n\r\n"
    + chunked(b"STR;MOUNT0;F;RTCM 3.0;1004(1);2;GPS;EUREF;DEU;50;8;0;0;x;none;B;N;2400;\r\n"
              b"ENDSOURCETABLE\r\n", [40]),
    "unauthorized": b"\x01HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
    b"Content-Length: 0\r\n\r\n",
    "ntrip1": b"\x07ICY 200 OK\r\n" + RTCM,
    "bad-size": b"\x02HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\n",
}

directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "data", "retrieval", "ntrip2corpus")
os.makedirs(directory, exist_ok=True)
for name, seed in SEEDS.items():
    with open(os.path.join(directory, name), "wb") as f:
        f.write(seed)
