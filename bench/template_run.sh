#!/usr/bin/env bash
# Whole-run speed of template mode: runs torvel on the bundled il2 template set in a scratch
# directory and reports the attempted moves (local plus fragment, from every template's move table
# in out.d) per processor second of the whole run, set-up included.
#   bench/template_run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
torvel="$(pwd)/${1:-build/release}/torvel/torvel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/il2-templates/* "$work"/
TIMEFORMAT='%U %S'
t=$( { time (cd "$work" && "$torvel" >/dev/null); } 2>&1 )
awk -v t="$t" '
  /RS-->i_move/ { table = 1; next }
  table && NF == 0 { table = 0 }
  table { n += $4 }
  END { split(t, s, " "); cpu = s[1] + s[2];
        printf "attempted moves %d, processor time %.2f s, %.0f moves per processor second\n", n, cpu, n / cpu }
' "$work/out.d"
