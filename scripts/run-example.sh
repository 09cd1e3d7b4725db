#!/usr/bin/env bash
# Builds torvel and skelvin, links them into /usr/local/bin (see link-programs.sh), and runs torvel
# on a bundled example in a scratch directory:
#   run-example.sh [WORK_DIR] [EXAMPLE]   (EXAMPLE: villin, the default, il2 or il2-templates)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)" --target torvel skelvin
bash scripts/link-programs.sh
work="${1:-build/example-run}"
rm -rf "$work"
mkdir -p "$work"
example="${2:-villin}"
cp examples/"$example"/* "$work"/
(cd "$work" && "$OLDPWD/build/release/torvel/torvel")
echo
echo "report: $work/out.d"
ls "$work"/trajs* "$work"/fort.3* 2>/dev/null | sed 's/^/trajectory: /' || true
ls "$work"/trajinfo*.dat 2>/dev/null | sed 's/^/template statistics: /' || true
