#!/bin/sh
# Benchmark of the retrieval: N streams in one kvt -nw process, served by
# local Ntrip casters (str2str, at most 32 clients each) on 127.0.0.1 at about
# 1 kB/s per stream. Measures, over a fixed window after every stream has
# started: CPU time of the process, its peak memory, and the bytes received
# per stream and second.
#
#   scripts/bench-streams.sh [N] [SECONDS] [FORMAT] [BUILD_DIR]
#
# N defaults to 100, SECONDS to 60, FORMAT to ZERO (raw files; RTCM_3.0
# decodes as well, and then the program's wall clock is shifted to the
# recording's date with the test library libkvtclockshift.so, so that every
# observation passes the epoch check and reaches the synchroniser and its ASCII
# output), BUILD_DIR to build. With BENCH_PERF=file set, the window
# is recorded with perf into that file. Needs str2str (package rtklib) and python3.
set -eu

streams=${1:-100}
window=${2:-60}
format=${3:-ZERO}
build=${4:-build}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
kvt="$build/src/kvt"
[ -x "$kvt" ] || { echo "no $kvt: build first" >&2; exit 1; }
command -v str2str >/dev/null || { echo "str2str missing (apt-get install rtklib)" >&2; exit 1; }

work=$(mktemp -d)
pids=""
cleanup() {
  for pid in $pids; do kill -INT "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The recording repeated five times with a matching time-tag file, so that
# every caster streams for longer than the start-up plus the window.
python3 - "$source_dir/tests/data/streams/testglo.rtcm3" "$work/stream.rtcm3" <<'EOF'
import struct, sys
source, target = sys.argv[1], sys.argv[2]
data = open(source, "rb").read()
tag = open(source + ".tag", "rb").read()
head, entries = tag[:76], tag[76:]
pairs = [struct.unpack_from("<II", entries, i) for i in range(0, len(entries), 8)]
period = pairs[-1][0] - pairs[0][0] + 1000
repeats = 5
with open(target, "wb") as out:
    out.write(data * repeats)
with open(target + ".tag", "wb") as out:
    out.write(head)
    for k in range(repeats):
        for tick, offset in pairs:
            out.write(struct.pack("<II", tick + k * period, offset + k * len(data)))
EOF

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# One caster per 32 streams; x3 gives about 930 bytes per second.
casters=$(( (streams + 31) / 32 ))
entries=""
i=0
while [ "$i" -lt "$casters" ]; do
  port=$(free_port)
  str2str -in "file://$work/stream.rtcm3::T::x3" \
    -out "ntripc://user:pass@:$port/BENCH:BENCH;RTCM 3.0;1004(1);2;GPS;NET;DEU;50;8;0;0;x;none;B;N;2400;" \
    >"$work/caster$i.log" 2>&1 &
  pids="$pids $!"
  eval "port_$i=$port"
  i=$((i + 1))
done
sleep 1

s=0
while [ "$s" -lt "$streams" ]; do
  eval "port=\$port_$((s / 32))"
  entries="$entries//user:pass@127.0.0.1:$port/BENCH $format 50.09 8.66 no
"
  s=$((s + 1))
done

mkdir -p "$work/home/.config/FZA" "$work/out"
python3 - "$work/home/.config/FZA/FZA_NTRIP_Client.conf" "$work/out" <<EOF
import sys
entries = """$entries""".strip().split("\n")
quoted = ", ".join('"%s"' % e for e in entries)
with open(sys.argv[1], "w") as conf:
    conf.write("[General]\n")
    conf.write("mountPoints=%s\n" % quoted)
    conf.write("rnxPath=%s\n" % ("" if "$format" != "ZERO" else sys.argv[2]))
    conf.write("logFile=%s/kvt.log\n" % sys.argv[2])
    if "$format" != "ZERO":
        conf.write("outFile=%s/sync.txt\nwaitTime=5\n" % sys.argv[2])
    conf.write("adviseFail=15\nadviseReco=5\n")
EOF

preload=""
shift_seconds=0
if [ "$format" != "ZERO" ]; then
  preload="$build/tests/support/libkvtclockshift.so"
  [ -f "$preload" ] || { echo "no $preload: build the tests first" >&2; exit 1; }
  # The recording starts at 2009-12-18 23:07:00 GPS (23:06:45 UTC).
  shift_seconds=$(python3 -c 'import time, calendar; print(calendar.timegm((2009, 12, 18, 23, 6, 50)) - int(time.time()))')
fi
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LD_PRELOAD="$preload" \
  KVT_CLOCK_SHIFT_SECONDS="$shift_seconds" "$kvt" -nw >"$work/kvt.out" 2>&1 &
kvt_pid=$!
pids="$kvt_pid $pids"

if [ -n "${BENCH_RSS_TRACE:-}" ]; then
  ( while kill -0 "$kvt_pid" 2>/dev/null; do
      echo "$(date +%s) $(awk '/^VmRSS:/ {print $2}' /proc/$kvt_pid/status 2>/dev/null)" >>"$BENCH_RSS_TRACE"
      sleep 2
    done ) &
fi

# Every thread is created 100 ms after the previous one; wait for all.
started=0
while [ "$started" -lt "$streams" ]; do
  sleep 1
  kill -0 "$kvt_pid" 2>/dev/null || { echo "kvt ended" >&2; cat "$work/kvt.out" >&2; exit 1; }
  started=$(grep -c "Get Data:" "$work/out/kvt.log" 2>/dev/null || true)
done
sleep 2

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$kvt_pid/stat"; }
readbytes() { awk '/^rchar:/ {print $2}' "/proc/$kvt_pid/io"; }
cpu1=$(cpu); read1=$(readbytes); t1=$(date +%s.%N)
if [ -n "${BENCH_PERF:-}" ]; then
  perf record -g -p "$kvt_pid" -o "$BENCH_PERF" -- sleep "$window" >/dev/null 2>&1
else
  sleep "$window"
fi
cpu2=$(cpu); read2=$(readbytes); t2=$(date +%s.%N)
peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$kvt_pid/status")
threads=$(awk '/^Threads:/ {print $2}' "/proc/$kvt_pid/status")
descriptors=$(ls "/proc/$kvt_pid/fd" | wc -l)

kill -INT "$kvt_pid"
wait "$kvt_pid" || true
pids=${pids#"$kvt_pid "}

python3 - <<EOF
elapsed = $t2 - $t1
cpu = ($cpu2 - $cpu1) / $ticks
received = $read2 - $read1
print("streams            %d (%s, %d casters)" % ($streams, "$format", $casters))
print("window             %.1f s" % elapsed)
print("CPU time           %.2f s = %.1f %% of one core" % (cpu, 100.0 * cpu / elapsed))
print("peak memory        %.1f MB (VmHWM), %d threads, %d descriptors" % ($peak / 1024.0, $threads, $descriptors))
print("received           %.0f bytes/s per stream" % (received / elapsed / $streams))
EOF
