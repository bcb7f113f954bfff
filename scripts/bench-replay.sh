#!/bin/sh
# Speed of the offline replay ("kvt --replay"): makes an RTCM 3 file of about
# MEGABYTES from the bundled recording (scripts/rtcm3replay.py, passes dated
# one after another from now on, about 93 hours of data for 100 MB), replays
# it without any output file, with RINEX observation (15 min) and navigation
# files, and with these and the synchronised ASCII output, and prints the time
# and megabytes per second of each.
#
#   scripts/bench-replay.sh [MEGABYTES] [BUILD_DIR]
#
# MEGABYTES defaults to 100, BUILD_DIR to build. Needs python3.
set -eu

megabytes=${1:-100}
build=${2:-build}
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

# One replay with the settings file given; prints its seconds and MB/s.
replay() {
  label=$1
  conf=$2
  start=$(date +%s.%N)
  HOME="$work" "$kvt" --replay "$work/TEST.rtcm3" --format RTCM_3.0 --conf "$conf" \
    2> "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v label="$label" -v size="$size" -v start="$start" -v end="$end" 'BEGIN {
    seconds = end - start
    printf "%-34s %7.1f MB in %6.2f s: %6.1f MB/s\n", label, size / 1e6, seconds, size / 1e6 / seconds
  }'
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
rm -f "$work"/rinex/* "$work"/eph/*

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
