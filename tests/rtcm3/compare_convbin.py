#!/usr/bin/env python3
"""Decoder throughput against convbin: runs the Decode benchmark (medians, one
core, for each read size it measures) and times the whole convbin process
converting the same recording, then prints both and their ratio.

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
RECORDING = os.path.join(HERE, "..", "data", "streams", "testglo.rtcm3")


def benchmark_rates(binary, recording, repetitions):
    """(read size, bytes per second, epochs per second) of every benchmark case."""
    env = dict(os.environ, KVT_BENCH_RECORDING=recording)
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True, env=env).stdout
    rates = []
    for result in json.loads(out)["benchmarks"]:
        if result.get("aggregate_name") == "median":
            size = int(result["run_name"].split("/")[1])
            rates.append((size, result["bytes_per_second"], result.get("epochs/s", 0.0)))
    return rates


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
        rates = benchmark_rates(args.benchmark, recording.name, args.runs)
        convbin_rate = len(data) / convbin_seconds(recording.name, args.runs)
    print("input:   %d bytes (%d x testglo.rtcm3)" % (len(data), args.repeat))
    print("convbin: %.2f MB/s (whole process, best of %d)" % (convbin_rate / 1e6, args.runs))
    for size, rate, epochs in rates:
        print("Decode, %7d-byte reads: %6.1f MB/s, %7.0f epochs/s, %5.1f x convbin"
              % (size, rate / 1e6, epochs, rate / convbin_rate))

if __name__ == "__main__":
    main()
