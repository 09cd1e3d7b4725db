#!/usr/bin/env bash
# Golden runs: the bundled examples (normal and template mode) run for a few cycles, and every file
# the run writes plus its standard output compared, clock lines masked, with the SHA-256
# fingerprints kept in fingerprints.txt beside this script.
#   bash tests/golden/golden_runs.sh TORVEL_BINARY            compare (status 1 on a difference)
#   bash tests/golden/golden_runs.sh TORVEL_BINARY --record   write fingerprints.txt anew
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
torvel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
record=${2:-}
table="$here/fingerprints.txt"

# name, example directory, in.dd record 2 (random_seed ncycle N_swap N_rep iter): short runs.
cases=(
  "villin examples/villin 7 10 20 12 1"
  "il2 examples/il2 7 10 5 12 1"
  "il2-templates examples/il2-templates 7 10 2 12 1"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
found="$work/found.txt"
: > "$found"
for c in "${cases[@]}"; do
  read -r name example record2 <<< "$c"
  dir="$work/$name"
  mkdir "$dir"
  cp "$root/$example"/* "$dir"/
  inputs=$(ls "$dir")
  # record 2 replaced by the short run's values; the comment after them kept
  sed -i "2s/^[-0-9. ]*!/$record2 !/" "$dir/in.dd"
  status=0
  (cd "$dir" && "$torvel" > stdout.txt 2> stderr.txt) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "golden runs: $name: torvel ended with status $status" >&2
    cat "$dir/stderr.txt" >&2
    exit 1
  fi
  for f in $(ls "$dir" | grep -vxF "$inputs" | grep -vx stderr.txt); do
    # the clock lines (starting and ending times, hour_real) differ from run to run
    sum=$(sed -E 's/^.*(starting time:|ending time:|hour_real=).*$/<clock line>/' "$dir/$f" | sha256sum | cut -d' ' -f1)
    echo "$name $f $sum" >> "$found"
  done
done

if [ "$record" = "--record" ]; then
  { echo "# Golden-run fingerprints: case, output file, SHA-256 of the file with its clock lines masked."
    echo "# Written by: bash tests/golden/golden_runs.sh build/release/torvel/torvel --record"
    cat "$found"; } > "$table.tmp"
  mv "$table.tmp" "$table"
  echo "golden runs: $(wc -l < "$found") fingerprints recorded in $table"
  exit 0
fi
if ! diff <(grep -v '^#' "$table") "$found" > "$work/diff.txt"; then
  echo "golden runs: outputs differ from $table (< recorded, > this build):" >&2
  cat "$work/diff.txt" >&2
  exit 1
fi
echo "golden runs: $(wc -l < "$found") output files as recorded"
