#!/usr/bin/env bash
# The Debian package as an operator meets it: builds it with CPack from the
# configured build (install prefix /usr), installs it (apt-get install
# ./kvt_*.deb), checks the systemd unit (systemd-analyze verify) and the manual
# page (man -l, without warnings), runs the installed kvt --version and a short
# kvt -nw --conf run as the service's user against a local caster (str2str)
# serving the bundled recording re-dated to the present, checks the RINEX files
# it wrote below /var/lib/kvt, and purges the package again. Run as root, after
# scripts/test.sh has built the program.
#   scripts/test-package.sh [BUILD_DIR]      (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${1:-${KVT_BUILD_DIR:-build}}

fail() { echo "test-package: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root: it installs the package"
[ -x "$build/src/kvt" ] || fail "no $build/src/kvt: run scripts/test.sh first"
if dpkg-query -W -f='${Status}' kvt 2>/dev/null | grep -q "install ok installed"; then
  fail "a kvt package is installed already; remove it first"
fi

cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" --target kvt >/dev/null
rm -f "$build"/kvt_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack"
deb=$(cd "$build" && ls "$PWD"/kvt_*.deb)
echo "test-package: $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

work=$(mktemp -d /tmp/kvt-package.XXXXXX)
pids=()
cleanup() {
  # Background jobs of a script ignore SIGINT: SIGTERM ends them.
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kvt >/dev/null 2>&1 || true
  if [ -n "${KVT_KEEP_PACKAGE_RUN:-}" ]; then echo "test-package: files of the run in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
[ "$(/usr/bin/kvt --version)" = "KVT $(dpkg-deb -f "$deb" Version)" ] || fail "kvt --version"
getent passwd kvt >/dev/null || fail "no user kvt"
[ "$(stat -c %U:%G:%a /etc/kvt/kvt.conf)" = "root:kvt:640" ] || fail "mode of /etc/kvt/kvt.conf"

if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /usr/lib/systemd/system/kvt.service || fail "systemd-analyze verify"
else
  echo "test-package: no systemd-analyze, unit not verified"
fi
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l /usr/share/man/man1/kvt.1 2>&1 >"$work/kvt.1.txt")
  [ -z "$warnings" ] || fail "man -l: $warnings"
  grep -q "EXIT STATUS" "$work/kvt.1.txt" || fail "man -l: no EXIT STATUS"
else
  echo "test-package: no man, page not rendered"
fi

# A caster of the recording, re-dated to the present at five times its pace.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
feed=$(free_port)
port=$(free_port)
while [ "$port" = "$feed" ]; do port=$(free_port); done
python3 scripts/rtcm3replay.py --tcp-listen "$feed" --speed 5 --source-gps-utc 15 \
  tests/data/streams/testglo.rtcm3 &
pids+=($!)
# str2str retries its input every 200 ms until the replay listens.
str2str -r 200 -in "tcpcli://127.0.0.1:$feed" \
  -out "ntripc://user:pass@:$port/TEST:TEST;RTCM 3.0;1004(1);2;GPS;NET;JPN;35.68;139.77;0;0;str2str;none;B;N;2400;" \
  >"$work/str2str.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done

# The installed settings with one stream, read by the service's user.
conf="$work/kvt.conf"
sed "s|^\[General\]$|[General]\nmountPoints=//user:pass@127.0.0.1:$port/TEST RTCM_3.0 35.68 139.77 no|" \
  /etc/kvt/kvt.conf >"$conf"
chown root:kvt "$work" "$conf"
chmod 750 "$work"
chmod 640 "$conf"
install -d -o kvt -g kvt -m 700 "$work/run"
# setpriv executes kvt itself, so that the SIGTERM of a service stop reaches it.
HOME=/var/lib/kvt XDG_RUNTIME_DIR="$work/run" setpriv --reuid=kvt --regid=kvt --init-groups \
  /usr/bin/kvt -nw --conf "$conf" >"$work/stdout.txt" 2>"$work/stderr.txt" &
kvt=$!
sleep 8
kill -TERM "$kvt"
status=0
wait "$kvt" || status=$?
[ "$status" -eq 0 ] || fail "kvt -nw ended with $status: $(cat "$work/stderr.txt")"
grep -q "Get Data: TEST in RTCM 3.x format" "$work/stderr.txt" ||
  fail "no log line on standard error: $(cat "$work/stderr.txt")"
rinex=$(ls /var/lib/kvt/rinex/TEST*.??O 2>/dev/null | head -1 || true)
[ -n "$rinex" ] || fail "no RINEX file in /var/lib/kvt/rinex: $(cat "$work/stderr.txt")"
epochs=$(grep -c '^ [0-9][0-9] [ 0-9][0-9] [ 0-9][0-9] ' "$rinex" || true)
[ "$epochs" -ge 10 ] || fail "only $epochs epochs in $rinex"
[ "$(stat -c %U "$rinex")" = kvt ] || fail "$rinex not written by the user kvt"
ls /var/lib/kvt/eph/BRDC* >/dev/null 2>&1 || fail "no navigation file in /var/lib/kvt/eph"
echo "test-package: the installed kvt -nw wrote $epochs epochs to $rinex"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kvt >/dev/null
[ ! -e /usr/bin/kvt ] && [ ! -e /etc/kvt ] && [ ! -e /var/lib/kvt ] || fail "files left after purge"
echo "test-package: installed, ran and removed $(basename "$deb")"
