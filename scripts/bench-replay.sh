#!/bin/sh
# Speed of the offline replay ("kvt --replay"): makes an RTCM 3 file of about
# MEGABYTES from the bundled recording (scripts/rtcm3replay.py, passes dated
# one after another from now on, about 93 hours of data for 100 MB), replays
# it without any output file, with RINEX observation (15 min) and navigation
# files, and with these and the synchronised ASCII output, and prints the time
# and megabytes per second of each, the fastest of RUNS runs. When convbin
# (package rtklib) is there, it decodes the same file into RINEX 2.11
# observation and navigation files as the reference, and the speed of the
# replay with RINEX files is given as a multiple of its speed.
#
#   scripts/bench-replay.sh [MEGABYTES] [BUILD_DIR] [RUNS]
#
# MEGABYTES defaults to 100, BUILD_DIR to build, RUNS to 3. Needs python3.
set -eu

megabytes=${1:-100}
build=${2:-build}
runs=${3:-3}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
kvt="$build/src/kvt"
[ -x "$kvt" ] || { echo "no $kvt: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

recording="$source_dir/tests/data/streams/testglo.rtcm3"
pass_bytes=$(stat -c %s "$recording")
loops=$(( (megabytes * 1000000 + pass_bytes - 1) / pass_bytes ))
echo "bench-replay: writing $loops passes of $recording"
python3 "$source_dir/scripts/rtcm3replay.py" --speed 1e12 --loop "$loops" --source-gps-utc 15 \
  "$recording" > "$work/TEST.rtcm3"
size=$(stat -c %s "$work/TEST.rtcm3")

# Runs the command given RUNS times, with the output directories emptied
# before each; prints the seconds of the fastest run.
fastest() {
  best=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -f "$work"/rinex/* "$work"/eph/* "$work/sync.txt"
    start=$(date +%s.%N)
    "$@" 2> "$work/stderr.txt" > /dev/null || { cat "$work/stderr.txt" >&2; exit 1; }
    end=$(date +%s.%N)
    best=$(awk -v best="$best" -v start="$start" -v end="$end" \
      'BEGIN { s = end - start; print (best == "" || s < best) ? s : best }')
    i=$((i + 1))
  done
  echo "$best"
}

report() {
  awk -v label="$1" -v size="$size" -v seconds="$2" 'BEGIN {
    printf "%-34s %7.1f MB in %6.2f s: %6.1f MB/s\n", label, size / 1e6, seconds, size / 1e6 / seconds
  }'
}

# One replay with the settings file given; prints its seconds and MB/s.
replay() {
  seconds=$(fastest env HOME="$work" "$kvt" --replay "$work/TEST.rtcm3" --format RTCM_3.0 \
    --conf "$2")
  report "$1" "$seconds"
}

printf '[General]\nlogFile=%s/decode.log\n' "$work" > "$work/decode.conf"
replay "decoding only" "$work/decode.conf"

mkdir -p "$work/rinex" "$work/eph"
cat > "$work/rinex.conf" <<CONF
[General]
rnxPath=$work/rinex
rnxIntr=15 min
ephPath=$work/eph
ephIntr=1 day
logFile=$work/rinex.log
CONF
replay "RINEX and navigation files" "$work/rinex.conf"
rinex_seconds=$seconds

if command -v convbin > /dev/null; then
  # The week of the first epoch: the file is dated from its making on.
  first=$(date -u -d "@$(stat -c %Y "$work/TEST.rtcm3")" +"%Y/%m/%d %H:%M:%S")
  mkdir -p "$work/convbin"
  convbin_seconds=$(fastest convbin -r rtcm3 -tr $first -v 2.11 -os -o "$work/convbin/TEST.obs" \
    -n "$work/convbin/TEST.nav" "$work/TEST.rtcm3")
  report "convbin, RINEX 2.11 files" "$convbin_seconds"
  awk -v kvt="$rinex_seconds" -v convbin="$convbin_seconds" \
    'BEGIN { printf "replay with RINEX files: %.1f times the speed of convbin\n", convbin / kvt }'
fi

cat > "$work/all.conf" <<CONF
[General]
rnxPath=$work/rinex
rnxIntr=15 min
ephPath=$work/eph
ephIntr=1 day
outFile=$work/sync.txt
waitTime=1
logFile=$work/all.log
CONF
replay "RINEX, navigation and ASCII files" "$work/all.conf"
echo "bench-replay: $(ls "$work/rinex" | wc -l) observation files ($(du -sm "$work/rinex" | cut -f1) MB)," \
  "$(ls "$work/eph" | wc -l) navigation files, ASCII output $(du -sm "$work/sync.txt" | cut -f1) MB"
