#!/usr/bin/env bash
# Whole-run speed: runs torvel on a run directory (normal or template mode) in a scratch copy and
# reports the attempted moves (every move table in out.d) per processor second of the whole run,
# set-up included.
#   bench/whole_run.sh RUN_DIR [BUILD_DIR]   (e.g. examples/il2; default build/release)
set -euo pipefail
src=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
torvel="$(pwd)/${2:-build/release}/torvel/torvel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/* "$work"/
TIMEFORMAT='%U %S'
t=$( { time (cd "$work" && "$torvel" >/dev/null); } 2>&1 )
awk -v t="$t" '
  /i_move/ { table = 1; next }
  table && NF == 0 { table = 0 }
  table { n += $4 }
  END { split(t, s, " "); cpu = s[1] + s[2];
        printf "attempted moves %d, processor time %.2f s, %.0f moves per processor second\n", n, cpu, n / cpu }
' "$work/out.d"
