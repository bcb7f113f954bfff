#!/usr/bin/env python3
"""Writes the broker messages of tests/data/mqtt/corpus from the layout the
manual documents, independently of the program's encoder: the payload test
reads them back, the fuzz target starts from them.

Usage (from the repository): python3 tests/mqtt/make_payload_seeds.py tests/data/mqtt/corpus
"""

import pathlib
import struct
import sys

ORIGIN = 0x0102030405060708
SEQUENCE = 42


def header(kind, version=1):
    return struct.pack("<BBQQ", version, kind, ORIGIN, SEQUENCE)


def observation(sat_sys, sat_num, base):
    # flags, system, number, slot, C1 C2 P1 P2 L1 L2 S1 S2, SNR1, SNR2: 85 bytes
    values = [base + k * 0.125 for k in range(8)]
    return struct.pack("<iBii8dii", 1, ord(sat_sys), sat_num, 0, *values, 5, 6)


def signal(band, attribute, base):
    # band, attribute, carried, valid, LLI, code, phase, Doppler, C/N0: 37 bytes
    return struct.pack("<ccBBB4d", band, attribute, 15, 11, 1, base, base / 0.19, -1234.5, 45.25)


def observations(sections=b""):
    stream = b"OEMV"
    body = struct.pack("<B", len(stream)) + stream + struct.pack("<idH", 1562, 515220.0, 2)
    body += observation("G", 3, 20000000.0) + observation("R", 13, 21000000.0)
    return header(1) + body + sections


def observations_with_signals():
    # Version 2: each observation then has its GLONASS channel (int8) and signals.
    stream = b"OEM7"
    body = struct.pack("<B", len(stream)) + stream + struct.pack("<idH", 1562, 515220.0, 2)
    body += observation("G", 3, 20000000.0) + struct.pack("<bB", -128, 2)
    body += signal(b"1", b"C", 20000000.0) + signal(b"2", b"W", 20000001.0)
    body += observation("R", 13, 21000000.0) + struct.pack("<bB", -7, 1)
    body += signal(b"1", b"C", 21000000.0)
    return header(1, 2) + body


def gps_ephemeris():
    ints = [5, 17, 2, 0, 1562, 273, 0, 518400, 518400]  # satellite iode ura health week iodc tow toc toe
    doubles = [1e-4 * (k + 1) for k in range(19)]  # af0 ... tgd
    return header(2) + struct.pack("<I9i19d", 6, *ints, *doubles)


def glonass_ephemeris():
    ints = [13, 1, 81000, 80970, 0]  # almanacNumber frequencyNumber tb tk age
    doubles = [1e-5 * (k + 1) for k in range(11)]  # tau gamma x y z position velocity acceleration
    return header(3) + struct.pack("<iiI5i11d", 1562, 515220, 8, *ints, *doubles)


KEPLER = 18  # af0 af1 af2 crs deltaN m0 cuc e cus sqrtA cic omega0 cis i0 crc omega omegaDot iDot


def galileo_ephemeris():
    # satellite iodNav sisa week toc toe, then E5a, E5b and E1-B health and data validity
    ints = [5, 77, 107, 1562, 518400, 518400, 0, 0, 1, 0, 2, 1]
    doubles = [1e-6 * (k + 1) for k in range(KEPLER + 2)]  # ... bgdE5aE1 bgdE5bE1
    return header(4, 2) + struct.pack("<I12i20d", 2, *ints, *doubles)


def beidou_ephemeris():
    ints = [12, 1000, 2, 1, 3, 0, 518400, 518400]  # satellite week ura aode aodc health toc toe
    doubles = [1e-7 * (k + 1) for k in range(KEPLER + 2)]  # ... tgd1 tgd2
    return header(5, 2) + struct.pack("<8i20d", *ints, *doubles)


def qzss_ephemeris():
    # satellite iode iodc ura health week codesOnL2 fitInterval toc toe
    ints = [2, 61, 829, 1, 0, 1562, 2, 0, 518400, 518400]
    doubles = [1e-8 * (k + 1) for k in range(KEPLER + 1)]  # ... tgd
    return header(6, 2) + struct.pack("<10i19d", *ints, *doubles)


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "observations").write_bytes(observations())
    # A section this version does not know: readers skip it.
    (out / "observations-section").write_bytes(
        observations(struct.pack("<BI", 1, 4) + b"MSM!"))
    (out / "gps-ephemeris").write_bytes(gps_ephemeris())
    (out / "glonass-ephemeris").write_bytes(glonass_ephemeris())
    (out / "observations-signals").write_bytes(observations_with_signals())
    (out / "galileo-ephemeris").write_bytes(galileo_ephemeris())
    (out / "beidou-ephemeris").write_bytes(beidou_ephemeris())
    (out / "qzss-ephemeris").write_bytes(qzss_ephemeris())


if __name__ == "__main__":
    main()
