#!/usr/bin/env bash
# Runs every libFuzzer target for the given number of seconds (default 60) on a
# copy of its seed corpus, in the clang sanitizer build. Longer runs by hand:
#   scripts/fuzz.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${KVT_SAN_BUILD_DIR:-build-sanitize}
scripts/test-sanitizers.sh --build-only

status=0
while IFS= read -r target; do
  name=$(basename "$target")
  work=$(mktemp -d)
  while IFS= read -r seeds; do
    if [ -d "$seeds" ]; then
      cp -r "$seeds"/. "$work"/
    else
      cp "$seeds" "$work"/
    fi
  done <"$target.corpus"
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" 2>"$work.log"; then
    tail -50 "$work.log"
    status=1
  else
    grep -E '^Done' "$work.log" | tail -1
  fi
  rm -rf "$work" "$work.log"
done < <(find "$build" -name '*.corpus' | sed 's/\.corpus$//' | sort)
exit $status
