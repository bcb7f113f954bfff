#!/usr/bin/env python3
"""Decoder throughput against convbin: runs the Decode benchmark and times the
whole convbin process converting the same recording, then prints both and the
ratio.

    compare_convbin.py BUILD/tests/rtcm3/rtcm3_decoder_benchmark [--repeat N]

--repeat N feeds both N copies of the recording back to back, so that
convbin's start-up weighs less.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RECORDING = os.path.join(HERE, "..", "data", "rtcm3", "testglo.rtcm3")


def benchmark_rate(binary, recording, repetitions):
    """Bytes per second and epochs per second of the whole-file benchmark."""
    env = dict(os.environ, KVT_BENCH_RECORDING=recording)
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_filter=decodeRecording/1048576",
         "--benchmark_repetitions=%d" % repetitions, "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True, env=env).stdout
    results = json.loads(out)["benchmarks"]
    best = max((r for r in results if r.get("aggregate_name") in ("mean", None)),
               key=lambda r: r["bytes_per_second"])
    return best["bytes_per_second"], best.get("epochs/s", 0.0)


def convbin_seconds(recording, runs):
    """Best wall time of a whole convbin run, as in the reference data's README."""
    best = None
    with tempfile.TemporaryDirectory() as out:
        for _ in range(runs):
            start = time.monotonic()
            subprocess.run(
                ["convbin", "-r", "rtcm3", "-tr", "2009/12/18", "23:07:00", "-v", "2.11",
                 "-os", "-o", os.path.join(out, "x.obs"), "-n", os.path.join(out, "x.nav"),
                 "-g", os.path.join(out, "x.gnav"), recording],
                check=True, capture_output=True)
            elapsed = time.monotonic() - start
            best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("benchmark", help="path of rtcm3_decoder_benchmark")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if shutil.which("convbin") is None:
        sys.exit("convbin not found (Debian package rtklib)")

    with open(RECORDING, "rb") as f:
        data = f.read() * args.repeat
    with tempfile.NamedTemporaryFile(suffix=".rtcm3") as recording:
        recording.write(data)
        recording.flush()
        decoder_rate, epoch_rate = benchmark_rate(args.benchmark, recording.name, args.runs)
        convbin_rate = len(data) / convbin_seconds(recording.name, args.runs)
    print("input:   %d bytes (%d x testglo.rtcm3)" % (len(data), args.repeat))
    print("Decode:  %.1f MB/s, %.0f epochs/s (one core)" % (decoder_rate / 1e6, epoch_rate))
    print("convbin: %.2f MB/s (whole process)" % (convbin_rate / 1e6))
    print("ratio:   %.1f" % (decoder_rate / convbin_rate))


if __name__ == "__main__":
    main()
