#!/usr/bin/env python3
"""Writes the broker messages of tests/data/mqtt/corpus from the layout the
manual documents, independently of the program's encoder: the payload test
reads them back, the fuzz target starts from them.

Usage (from the repository): python3 tests/mqtt/make_payload_seeds.py tests/data/mqtt/corpus
"""

import pathlib
import struct
import sys

VERSION = 1
ORIGIN = 0x0102030405060708
SEQUENCE = 42


def header(kind):
    return struct.pack("<BBQQ", VERSION, kind, ORIGIN, SEQUENCE)


def observation(sat_sys, sat_num, base):
    # flags, system, number, slot, C1 C2 P1 P2 L1 L2 S1 S2, SNR1, SNR2: 85 bytes
    values = [base + k * 0.125 for k in range(8)]
    return struct.pack("<iBii8dii", 1, ord(sat_sys), sat_num, 0, *values, 5, 6)


def observations(sections=b""):
    stream = b"OEMV"
    body = struct.pack("<B", len(stream)) + stream + struct.pack("<idH", 1562, 515220.0, 2)
    body += observation("G", 3, 20000000.0) + observation("R", 13, 21000000.0)
    return header(1) + body + sections


def gps_ephemeris():
    ints = [5, 17, 2, 0, 1562, 273, 0, 518400, 518400]  # satellite iode ura health week iodc tow toc toe
    doubles = [1e-4 * (k + 1) for k in range(19)]  # af0 ... tgd
    return header(2) + struct.pack("<I9i19d", 6, *ints, *doubles)


def glonass_ephemeris():
    ints = [13, 1, 81000, 80970, 0]  # almanacNumber frequencyNumber tb tk age
    doubles = [1e-5 * (k + 1) for k in range(11)]  # tau gamma x y z position velocity acceleration
    return header(3) + struct.pack("<iiI5i11d", 1562, 515220, 8, *ints, *doubles)


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "observations").write_bytes(observations())
    # A section this version does not know: readers skip it.
    (out / "observations-section").write_bytes(
        observations(struct.pack("<BI", 1, 4) + b"MSM!"))
    (out / "gps-ephemeris").write_bytes(gps_ephemeris())
    (out / "glonass-ephemeris").write_bytes(glonass_ephemeris())


if __name__ == "__main__":
    main()
