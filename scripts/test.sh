#!/usr/bin/env bash
# Builds and runs every test: a Release build with warnings as errors, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then torvel-kit's and the energy fit's tests
# (Debian's python3, using the Release programs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVEL_WERROR=ON
cmake --build build/release -j "$jobs"
bash scripts/link-programs.sh
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVEL_WERROR=ON -DTORVEL_SANITIZE=ON \
  -DTORVEL_BENCH=OFF -DCMAKE_CXX_FLAGS="-O1"
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# torvel-kit: its tests run torvel, skelvin and TMscore; Debian's interpreter sees Debian's modules.
# The energy fit's tests (tools/fit) run on synthetic problems.
/usr/bin/python3 -m pytest -q -p no:cacheprovider kit/tests tools/fit/tests
