#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of
# seconds (default 60) on a copy of its seed corpus. Longer runs by hand:
#   scripts/fuzz.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
scripts/install-deps.sh
build=${KVT_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${KVT_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_FUZZ=ON \
  -DKVT_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j "$jobs"

status=0
while IFS= read -r target; do
  name=$(basename "$target")
  corpus_seed=$(cat "$target.corpus")
  work=$(mktemp -d)
  cp -r "$corpus_seed"/. "$work"/
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" 2>"$work.log"; then
    tail -50 "$work.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$work.log" | tail -2
  fi
  rm -rf "$work" "$work.log"
done < <(find "$build" -name '*.corpus' | sed 's/\.corpus$//' | sort)
exit $status
