#!/usr/bin/env bash
# Builds the whole test suite with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it. The same build holds the libFuzzer
# targets (scripts/fuzz.sh), so CI builds it once for both.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${KVT_SAN_BUILD_DIR:-build-sanitize}
jobs=${KVT_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON -DKVT_FUZZ=ON \
  -DKVT_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs"
if [ "${1:-}" = "--build-only" ]; then
  exit 0
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
