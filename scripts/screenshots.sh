#!/usr/bin/env bash
# Takes PNG screenshots of the program's windows under Xvfb: the main window
# as the program itself opens it, each of the six option tabs, the
# source-table dialog with the table downloaded from a local str2str caster,
# the help and about windows, and the main window retrieving streams in
# several states (a healthy stream re-dated to the present, a rejected one, one
# without decoder, one of garbage, a caster that never answers, a closed port)
# with their plots, also at 8 pt and 16 pt fonts; the run takes two to three
# minutes, as the plots wait for a latency report. Run it on demand:
#
#   scripts/screenshots.sh [BUILD_DIR [OUTPUT_DIR]]
#
# The pictures in doc/ that the README shows are main-window-streams.png,
# stream-plots.png, main-window-8pt.png and main-window-16pt.png of a run.
#
# BUILD_DIR (default build) must hold the built targets kvt and
# kvt_screenshots (cmake --build BUILD_DIR --target kvt kvt_screenshots);
# OUTPUT_DIR defaults to BUILD_DIR/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-$build/screenshots}")
kvt="$build/src/kvt"
shooter="$build/tests/gui/kvt_screenshots"
recording="$PWD/tests/data/streams/testglo.rtcm3"
version=$(sed -n "s/^CMAKE_PROJECT_VERSION:STATIC=//p" "$build/CMakeCache.txt")
title="FZA Ntrip Client (KVT) Version $version"

for tool in Xvfb xwininfo import str2str python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshots: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
for program in "$kvt" "$shooter"; do
  if [ ! -x "$program" ]; then
    echo "screenshots: $program is not built" >&2
    exit 1
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 90 on.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Waits until something accepts connections on the loopback port.
wait_for_port() {
  for _ in $(seq 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "screenshots: nothing listens on port $1" >&2
  return 1
}

live_feed=$(free_port)
junk_feed=$(free_port)
port=$(free_port)
junk_port=$(free_port)
silent_port=$(free_port)
closed_port=$(free_port)

# The healthy stream: the recording re-dated to the present, looped for the
# whole run, served by str2str as LIVE0.
python3 scripts/rtcm3replay.py --tcp-listen "$live_feed" --source-gps-utc 15 --loop 3 \
  "$recording" >"$work/replay.log" 2>&1 &
pids+=($!)
# Garbage for JUNK0, and a caster that accepts connections and never answers.
python3 - "$junk_feed" "$silent_port" >"$work/peers.log" 2>&1 <<'PEERS' &
import socket, sys, threading, time

def serve(port, handle):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", int(port)))
    server.listen(16)
    while True:
        client, _ = server.accept()
        threading.Thread(target=handle, args=(client,), daemon=True).start()

def garbage(client):
    while True:
        client.sendall(b"garbage! " * 20)
        time.sleep(0.1)

def silent(client):
    while client.recv(4096):
        pass

threading.Thread(target=serve, args=(sys.argv[1], garbage), daemon=True).start()
serve(sys.argv[2], silent)
PEERS
pids+=($!)
# The replay serves its first client only, str2str: it is not probed.
sleep 0.5
wait_for_port "$junk_feed"
wait_for_port "$silent_port"

table='RTCM 3.0;1004(1),1012(1);2;GPS+GLO;FZA;JPN;35.6;139.7;0;0;str2str;none;B;N;2400;'
str2str -in "tcpcli://127.0.0.1:$live_feed" -out "ntripc://user:pass@:$port/LIVE0:LIVE0;$table" \
  >"$work/str2str-live.log" 2>&1 &
pids+=($!)
str2str -in "tcpcli://127.0.0.1:$junk_feed" -out "ntripc://user:pass@:$junk_port/JUNK0:JUNK0;$table" \
  >"$work/str2str-junk.log" 2>&1 &
pids+=($!)
wait_for_port "$port"
wait_for_port "$junk_port"

mkdir -p "$out"

# The program as a user starts it, with a settings store of its own.
mkdir -p "$work/kvt-home"
HOME="$work/kvt-home" XDG_CONFIG_HOME="$work/kvt-home/.config" "$kvt" >"$work/kvt.log" 2>&1 &
kvt_pid=$!
pids+=("$kvt_pid")
window=""
for _ in $(seq 100); do
  window=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\":" 'index($0, t) {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "screenshots: no window titled \"$title\"" >&2
  exit 1
fi
sleep 1
import -window "$window" "$out/main-window.png"
echo "wrote $out/main-window.png"
kill "$kvt_pid"

# The tabs, the other windows and the running window, drawn by the screenshot tool.
HOME="$work/shots-home" XDG_CONFIG_HOME="$work/shots-home/.config" \
  "$shooter" "$out" 127.0.0.1 "$port" "$junk_port" "$silent_port" "$closed_port"
