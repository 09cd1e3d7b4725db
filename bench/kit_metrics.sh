#!/usr/bin/env bash
# Speed of torvel-kit metrics with a reference: runs torvel on the bundled il2 example for 600
# cycles (8 written slots of 600 frames = 4 800 frames of 126 residues matched to init.dat) in a
# scratch directory, then reports the processor time of the metrics with each TM-score search.
#   bench/kit_metrics.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
torvel="$(pwd)/${1:-build/release}/torvel/torvel"
kit="$(pwd)/kit/torvel-kit"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/il2/* "$work"/
sed -i '1s/^0.05 /0.2  /; 2s/^7 200 2 12 1/7 600 2 12 1/' "$work/in.dd"
(cd "$work" && "$torvel" >/dev/null)
TIMEFORMAT='%U %S'
for search in full fast; do
  t=$( { time "$kit" metrics "$work" --reference init.dat --search "$search" -o "$work/$search.tsv" >/dev/null; } 2>&1 )
  awk -v t="$t" -v s="$search" 'BEGIN { split(t, a, " "); printf "metrics --search %s: processor time %.1f s\n", s, a[1] + a[2] }'
done
