#!/usr/bin/env bash
# Takes PNG screenshots of the program's windows under Xvfb: the main window
# as the program itself opens it, each of the six option tabs, the
# source-table dialog with the table downloaded from a local str2str caster,
# and the help and about windows. Nothing is committed; run it on demand:
#
#   scripts/screenshots.sh [BUILD_DIR [OUTPUT_DIR]]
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
recording="$PWD/tests/data/streams/oemv-1004.rtcm3"
version=$(sed -n "s/^CMAKE_PROJECT_VERSION:STATIC=//p" "$build/CMakeCache.txt")
title="FZA Ntrip Client (KVT) Version $version"

for tool in Xvfb xwininfo import str2str; do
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

# The caster: str2str on a loopback port that is free (it fails at start
# when the port is taken, then the next one is tried).
port=""
for candidate in $(seq 24101 24120); do
  str2str -in "file://$recording::T" \
    -out "ntripc://user:pass@:$candidate/KVT0:KVT0;RTCM 3.0;1004(1),1012(1),1019,1020;2;GPS+GLO;FZA;DEU;50.09;8.66;0;0;str2str;none;B;N;2400;" \
    >"$work/str2str.log" 2>&1 &
  caster=$!
  for _ in $(seq 20); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      port=$candidate
      break
    fi
    kill -0 "$caster" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$port" ]; then
    pids+=("$caster")
    break
  fi
  kill "$caster" 2>/dev/null || true
  wait "$caster" 2>/dev/null || true
done
if [ -z "$port" ]; then
  echo "screenshots: no port for the caster" >&2
  exit 1
fi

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

# The tabs and the other windows, drawn by the screenshot tool.
HOME="$work/shots-home" XDG_CONFIG_HOME="$work/shots-home/.config" \
  "$shooter" "$out" 127.0.0.1 "$port"
