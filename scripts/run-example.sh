#!/usr/bin/env bash
# Builds torvel and runs it on the bundled example in a scratch directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)" --target torvel
work="${1:-build/example-run}"
rm -rf "$work"
mkdir -p "$work"
cp examples/villin/* "$work"/
(cd "$work" && "$OLDPWD/build/release/torvel/torvel")
echo
echo "report: $work/out.d"
ls "$work"/trajs* "$work"/fort.3* 2>/dev/null | sed 's/^/trajectory: /' || true
