#!/usr/bin/env bash
# Sets up, checks the sources' layout against .clang-format, builds and runs
# every test: unit, component and end-to-end tests, then the unit and
# component tests and the clock service's namespace test (label sanitizer)
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the tests of
# the serving threads under ThreadSanitizer, then a bounded run of each fuzz
# target.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh --test
jobs=$(nproc)

echo "== format (.clang-format, clang-format 14)"
./scripts/check-format.sh >/dev/null || { ./scripts/check-format.sh; exit 1; }
echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
echo "== unit, component and end-to-end tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== sanitizers (address, undefined)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -L 'unit|component|sanitizer'

echo "== threads (ThreadSanitizer, the serving threads' tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_TSAN=ON -DBW_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
ctest --test-dir build-tsan --output-on-failure -L threads

echo "== fuzzing (bounded)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_FUZZ=ON \
  -DBW_SANITIZE=ON -DBW_BENCH=OFF -DBW_TESTS=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_all
for f in build-fuzz/bin/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=tests/fuzz/corpus/${name#fuzz_}
  mkdir -p "build-fuzz/corpus-$name"
  echo "-- $name"
  ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="${BW_FUZZ_SECONDS:-60}" -timeout=10 \
    "build-fuzz/corpus-$name" $( [ -d "$corpus" ] && echo "$corpus" ) 2>&1 | tail -n 3
done
echo "== all tests passed"
