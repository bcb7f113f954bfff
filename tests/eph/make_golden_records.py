#!/usr/bin/env python3
"""Writes the expected navigation record texts of tests/data/eph/*.golden.

The formatting is done here with Python's own %-formatting, independently of
the C++ code; the records are the ones built in navrecord_test.cpp. GPS epochs
follow from week and toc (GPS time, no leap seconds); the GLONASS epochs are
worked out by hand in the comments (UTC). Galileo (GST, weeks as GPS weeks),
BeiDou (BDT, from 2006-01-01) and QZSS records are RINEX 3.04 only.

Usage: make_golden_records.py OUTPUT_DIR
"""
import datetime
import os
import sys

GPS_EPOCH = datetime.datetime(1980, 1, 6)

# name, fields (as in navrecord_test.cpp), SV accuracy, codes on L2, L2 P flag
GPS = {
    # PRN 3 of the 2009-12-18 recording (values as in the reference file).
    "gps_prn03": dict(
        sat=3, iode=68, ura_m=2.9, health=0, week=1562, iodc=68, tow=515220, toc=518400,
        toe=518400, af0=0.489834230393e-03, af1=0.522959453519e-11, af2=0.0,
        crs=-0.228125e+01, deltaN=0.529879214453e-08, m0=0.960630544678,
        cuc=-0.465661287308e-07, e=0.127291339450e-01, cus=0.915490090847e-05,
        sqrtA=0.515367845154e+04, cic=-0.130385160446e-06, omega0=0.108459207992e+01,
        cis=0.931322574615e-07, i0=0.926542338573, crc=0.187343750000e+03,
        omega=0.973659372090, omegaDot=-0.844606609827e-08, iDot=0.442161274935e-09,
        tgd=-0.419095158577e-08, codes=1.0, l2p=0.0),
    # Every flag set, URA index 7, a 2008 week and a toc inside the day.
    "gps_prn32": dict(
        sat=32, iode=255, ura_m=32.0, health=63, week=1487, iodc=1023, tow=0, toc=222336,
        toe=222336, af0=-0.1234567890123e-03, af1=-0.5e-11, af2=0.25e-16,
        crs=-0.5e+02, deltaN=0.4e-08, m0=-0.3141592653590e+01,
        cuc=0.1e-05, e=0.0, cus=-0.1e-05,
        sqrtA=0.51536e+04, cic=0.0, omega0=-0.2,
        cis=-0.3e-07, i0=0.95, crc=0.3e+03,
        omega=-0.5, omegaDot=-0.8e-08, iDot=-0.2e-09,
        tgd=0.0, codes=3.0, l2p=1.0),
}

GLONASS = {
    # Slot 8 of the 2009-12-18 recording, decoded at GPS 1562/515220 (Fri
    # 23:07:00 GPS = Sat 02:06:45 Moscow); tb 8100 s = 02:15 Moscow of the same
    # day = Fri 23:15:00 UTC. tk 7530 s = 02:05:30 Moscow = 23:05:30 UTC = 83130 s.
    "glo_slot08": dict(
        slot=8, epoch=datetime.datetime(2009, 12, 18, 23, 15, 0), minusTau=-0.794976949692e-04,
        gamma=0.909494701773e-12, frame=83130.0,
        x=(-0.139236352539e+05, 0.203822517395e+01, -0.931322574615e-09), health=0.0,
        y=(-0.137917080078e+05, 0.924707412720, 0.0), freq=6.0,
        z=(0.163287265625e+05, 0.252017974854e+01, -0.279396772385e-08), age=0.0),
    # Slot 24, unhealthy, decoded at GPS 1487/295214 (Wed 2008-07-09 10:00:14 GPS
    # = 10:00:00 UTC = 13:00 Moscow); tb 47700 s = 13:15 Moscow = 10:15:00 UTC;
    # tk 3600 s = 01:00 Moscow = 22:00 UTC of the day before = 79200 s.
    "glo_slot24": dict(
        slot=24, epoch=datetime.datetime(2008, 7, 9, 10, 15, 0), minusTau=0.15e-04,
        gamma=-0.1818989403546e-11, frame=79200.0,
        x=(0.1e+05, -0.25e+01, 0.1862645149231e-08), health=1.0,
        y=(-0.2e+05, 0.0, -0.9313225746155e-09), freq=-7.0,
        z=(0.5e+04, 0.125e+01, 0.0), age=5.0),
}


BDT_EPOCH = datetime.datetime(2006, 1, 1)

# RINEX 3.04 Galileo data sources: I/NAV E1-B and E5b-I with the E5b,E1 clock,
# F/NAV E5a-I with the E5a,E1 clock.
INAV_SOURCES = 1 + 4 + 512
FNAV_SOURCES = 2 + 256

GALILEO = {
    # E05 of the 2024-03-06 capture, I/NAV (values as in the reference file).
    "gal_e05_inav": dict(
        sat=5, inav=True, week=2304, toc=318000, iodnav=22, sisa_index=107,
        af0=0.472870748490e-02, af1=0.355271367880e-11, af2=0.0,
        crs=-0.441875e+02, deltaN=0.367408161168e-08, m0=0.216076346001,
        cuc=-0.198185443878e-05, e=0.239691114984e-03, cus=0.415928661823e-05,
        sqrtA=0.544059229660e+04, toe=318000, cic=-0.558793544769e-08,
        omega0=-0.769953429182, cis=-0.558793544769e-08, i0=0.960624849538,
        crc=0.248156250000e+03, omega=-0.140397301368e+01, omegaDot=-0.593238996500e-08,
        iDot=-0.985755346381e-10, bgd_e5a=0.442378222942e-08, bgd_e5b=0.488944351673e-08,
        # E1-B: DVS bit 0, HS bits 1-2; E5b: DVS bit 6, HS bits 7-8
        e1b_dvs=1, e1b_hs=2, e5a_dvs=0, e5a_hs=0, e5b_dvs=0, e5b_hs=3),
    # E03 of the capture, F/NAV, with its E5a health bits set by hand; SISA "no
    # accuracy prediction available".
    "gal_e03_fnav": dict(
        sat=3, inav=False, week=2304, toc=318000, iodnav=22, sisa_index=255,
        af0=-0.100031145848e-03, af1=-0.267164068646e-11, af2=0.0,
        crs=-0.40125e+02, deltaN=0.366443835285e-08, m0=-0.170074674876e+01,
        cuc=-0.187940895557e-05, e=0.225463765673e-03, cus=0.428780913353e-05,
        sqrtA=0.544059241486e+04, toe=318000, cic=-0.316649675369e-07,
        omega0=-0.769956502773, cis=-0.316649675369e-07, i0=0.960611412635,
        crc=0.247906250000e+03, omega=-0.266563868164, omegaDot=-0.588845956369e-08,
        iDot=-0.978612191697e-10, bgd_e5a=0.302679836750e-08, bgd_e5b=0.0,
        e1b_dvs=0, e1b_hs=0, e5a_dvs=1, e5a_hs=1, e5b_dvs=0, e5b_hs=0),
}

BEIDOU = {
    # C12 of the capture (values as in the reference file), URA index 0: 2.0 m.
    "bds_c12": dict(
        sat=12, week=948, toc=316800, aode=3, aodc=2, ura_m=2.0, health=0,
        af0=-0.212176935747e-03, af1=-0.777866659973e-11, af2=-0.135525271561e-18,
        crs=-0.102984375e+03, deltaN=0.354229040776e-08, m0=-0.356393148839,
        cuc=-0.509247183800e-05, e=0.110034074169e-02, cus=0.486243516207e-05,
        sqrtA=0.528262901497e+04, toe=316800, cic=0.409781932831e-07,
        omega0=0.285652295950e+01, cis=-0.186264514923e-07, i0=0.982876042721,
        crc=0.274093750000e+03, omega=-0.146761244148e+01, omegaDot=-0.695457540027e-08,
        iDot=-0.424303388225e-09, tgd1=0.24e-08, tgd2=0.4e-09),
}

QZSS = {
    # A hand-made J02: URA index 3 (5.7 m), fit interval flag 1.
    "qzs_j02": dict(
        sat=2, week=2304, toc=316800, iode=35, iodc=291, ura_m=5.7, health=1, codes=2,
        fit=1, af0=0.25e-05, af1=-0.5e-12, af2=0.0,
        crs=0.1e+03, deltaN=0.2e-08, m0=0.1e+01, cuc=0.3e-05, e=0.75e-01, cus=-0.3e-05,
        sqrtA=0.649327e+04, toe=316800, cic=0.1e-06, omega0=-0.2e+01, cis=-0.1e-06,
        i0=0.71, crc=-0.2e+03, omega=-0.15e+01, omegaDot=-0.3e-08, iDot=0.1e-09,
        tgd=-0.5e-08),
}


def sisa_metres(index):
    # Galileo OS SIS ICD: 1 cm steps to 0.5 m, 2 cm to 1 m, 4 cm to 2 m, 16 cm to 6 m.
    if index < 50:
        return index * 0.01
    if index < 75:
        return 0.5 + (index - 50) * 0.02
    if index < 100:
        return 1.0 + (index - 75) * 0.04
    if index < 126:
        return 2.0 + (index - 100) * 0.16
    return -1.0


def kepler(version, r, issue):
    return (orbit(version, issue, r["crs"], r["deltaN"], r["m0"]) +
            orbit(version, r["cuc"], r["e"], r["cus"], r["sqrtA"]) +
            orbit(version, r["toe"], r["cic"], r["omega0"], r["cis"]) +
            orbit(version, r["i0"], r["crc"], r["omega"], r["omegaDot"]))


def galileo_text(r):
    t = GPS_EPOCH + datetime.timedelta(weeks=r["week"], seconds=r["toc"])
    health = (r["e1b_dvs"] | r["e1b_hs"] << 1 | r["e5a_dvs"] << 3 | r["e5a_hs"] << 4 |
              r["e5b_dvs"] << 6 | r["e5b_hs"] << 7)
    return (epoch_line("E", r["sat"], t, 3, r["af0"], r["af1"], r["af2"]) +
            kepler(3, r, r["iodnav"]) +
            orbit(3, r["iDot"], INAV_SOURCES if r["inav"] else FNAV_SOURCES, r["week"], 0.0) +
            orbit(3, sisa_metres(r["sisa_index"]), health, r["bgd_e5a"], r["bgd_e5b"]) +
            orbit(3, 0.0, 0.0))


def beidou_text(r):
    t = BDT_EPOCH + datetime.timedelta(weeks=r["week"], seconds=r["toc"])
    return (epoch_line("C", r["sat"], t, 3, r["af0"], r["af1"], r["af2"]) +
            kepler(3, r, r["aode"]) +
            orbit(3, r["iDot"], 0.0, r["week"], 0.0) +
            orbit(3, r["ura_m"], r["health"], r["tgd1"], r["tgd2"]) +
            orbit(3, 0.0, r["aodc"]))


def qzss_text(r):
    t = GPS_EPOCH + datetime.timedelta(weeks=r["week"], seconds=r["toc"])
    # RINEX 3.04: the L2 P data flag of QZSS is 1 (QZSS does not track L2 P).
    return (epoch_line("J", r["sat"], t, 3, r["af0"], r["af1"], r["af2"]) +
            kepler(3, r, r["iode"]) +
            orbit(3, r["iDot"], r["codes"], r["week"], 1.0) +
            orbit(3, r["ura_m"], r["health"], r["tgd"], r["iodc"]) +
            orbit(3, 0.0, r["fit"]))


def orbit(version, *values):
    # RINEX 2.11: 3X,4D19.12; RINEX 3.00: 4X,4D19.12
    indent = "    " if version == 3 else "   "
    return indent + "".join("%19.12e" % v for v in values) + "\n"


def epoch_line(system, number, t, version, a, b, c):
    if version == 3:
        head = "%c%02d %04d %02d %02d %02d %02d %02d" % (
            system, number, t.year, t.month, t.day, t.hour, t.minute, t.second)
    else:
        head = "%02d %02d %02d %02d %02d %02d%5.1f" % (
            number, t.year % 100, t.month, t.day, t.hour, t.minute, float(t.second))
    return head + "%19.12e%19.12e%19.12e\n" % (a, b, c)


def gps_text(r, version):
    t = GPS_EPOCH + datetime.timedelta(weeks=r["week"], seconds=r["toc"])
    return (epoch_line("G", r["sat"], t, version, r["af0"], r["af1"], r["af2"]) +
            orbit(version, r["iode"], r["crs"], r["deltaN"], r["m0"]) +
            orbit(version, r["cuc"], r["e"], r["cus"], r["sqrtA"]) +
            orbit(version, r["toe"], r["cic"], r["omega0"], r["cis"]) +
            orbit(version, r["i0"], r["crc"], r["omega"], r["omegaDot"]) +
            orbit(version, r["iDot"], r["codes"], r["week"], r["l2p"]) +
            orbit(version, r["ura_m"], r["health"], r["tgd"], r["iodc"]) +
            orbit(version, r["tow"], 0.0))


def glonass_text(r, version):
    return (epoch_line("R", r["slot"], r["epoch"], version, r["minusTau"], r["gamma"],
                       r["frame"]) +
            orbit(version, *r["x"], r["health"]) + orbit(version, *r["y"], r["freq"]) + orbit(version, *r["z"], r["age"]))


def main():
    out = sys.argv[1]
    for version in (2, 3):
        for name, record in GPS.items():
            with open(os.path.join(out, "%s.v%d.golden" % (name, version)), "w") as f:
                f.write(gps_text(record, version))
        for name, record in GLONASS.items():
            with open(os.path.join(out, "%s.v%d.golden" % (name, version)), "w") as f:
                f.write(glonass_text(record, version))
    for table, text in ((GALILEO, galileo_text), (BEIDOU, beidou_text), (QZSS, qzss_text)):
        for name, record in table.items():
            with open(os.path.join(out, "%s.v304.golden" % name), "w") as f:
                f.write(text(record))


if __name__ == "__main__":
    main()
