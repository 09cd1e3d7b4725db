#!/usr/bin/env bash
# Speed of torvel-kit metrics with a reference: runs torvel on the bundled il2 example for 600
# cycles (8 written slots of 600 frames = 4 800 frames of 126 residues matched to init.dat) in a
# scratch directory, then reports the processor time of the metrics with each TM-score search:
# the full search compiled (libtorvel_tm.so of BUILD_DIR) and in numpy, and the fast search.
#   bench/kit_metrics.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(pwd)/${1:-build/release}"
torvel="$build/torvel/torvel"
library="$build/kit/native/libtorvel_tm.so"
kit="$(pwd)/kit/torvel-kit"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/il2/* "$work"/
sed -i '1s/^0.05 /0.2  /; 2s/^7 200 2 12 1/7 600 2 12 1/' "$work/in.dd"
(cd "$work" && "$torvel" >/dev/null)
TIMEFORMAT='%U %S'
for how in "full compiled" "full numpy" "fast compiled"; do
  set -- $how
  lib=$library
  [ "$2" = numpy ] && lib=
  t=$( { time TORVEL_TM_LIBRARY="$lib" "$kit" metrics "$work" --reference init.dat --search "$1" -o "$work/$1-$2.tsv" >/dev/null; } 2>&1 )
  awk -v t="$t" -v s="$1 ($2)" 'BEGIN { split(t, a, " "); printf "metrics --search %s: processor time %.1f s\n", s, a[1] + a[2] }'
done
cmp -s "$work/full-compiled.tsv" "$work/full-numpy.tsv" && echo "full search: the same table compiled and in numpy" ||
  echo "full search: the tables differ compiled and in numpy"
