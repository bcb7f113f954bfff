#!/usr/bin/env bash
# The client's main job on the bundled sample data: a local Ntrip caster
# (str2str) serves the RTCM 3 recording, re-dated to the present, as two mount
# points; kvt -nw retrieves both for a bounded time and writes RINEX
# observation and navigation files, the synchronised ASCII output and its log.
#   scripts/demo.sh [SECONDS]      (default 75)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

seconds=${1:-75}
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kvt -j "$(nproc)"

work=$(mktemp -d /tmp/kvt-demo.XXXXXX)
mkdir -p "$work/home/.config/FZA" "$work/rinex" "$work/nav" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
feed=$(free_port)
port1=$(free_port)
port2=$(free_port)
while [ "$port2" = "$port1" ]; do port2=$(free_port); done

pids=()
cleanup() { for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

python3 scripts/rtcm3replay.py --tcp-listen "$feed" --source-gps-utc 15 tests/data/streams/testglo.rtcm3 &
pids+=($!)
sleep 0.5
table='RTCM 3.0;1004(1),1012(1);2;GPS+GLO;DEMO;JPN;35.6;139.7;0;0;str2str;none;B;N;2400;'
str2str -in "tcpcli://127.0.0.1:$feed" \
  -out "ntripc://demo:demo@:$port1/DEMO1:DEMO1;$table" \
  -out "ntripc://demo:demo@:$port2/DEMO2:DEMO2;$table" >"$work/str2str.log" 2>&1 &
pids+=($!)
sleep 1

cat >"$work/home/.config/FZA/FZA_NTRIP_Client.conf" <<CONF
[General]
mountPoints="//demo:demo@127.0.0.1:$port1/DEMO1 RTCM_3.0 35.6 139.7 no", "//demo:demo@127.0.0.1:$port2/DEMO2 RTCM_3.0 35.6 139.7 no"
rnxPath=$work/rinex
rnxIntr=1 min
rnxV3=0
ephPath=$work/nav
ephIntr=1 day
outFile=$work/sync.txt
logFile=$work/kvt.log
waitTime=2
perfIntr=1 min
CONF

echo "demo: kvt -nw runs for $seconds s against the caster on 127.0.0.1:$port1 and :$port2"
HOME="$work/home" timeout -s INT "$seconds" "$top/build/src/kvt" -nw || true

echo
echo "demo: files written in $work"
( cd "$work" && ls -l rinex nav sync.txt kvt.log )
echo
echo "demo: the log ($work/kvt.log):"
cat "$work/kvt.log"
echo
first=$(ls "$work/rinex" | head -1)
if [ -n "$first" ]; then
  echo "demo: the start of $work/rinex/$first:"
  head -30 "$work/rinex/$first"
fi
