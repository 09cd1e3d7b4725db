#!/usr/bin/env bash
# A checkpoint written by an earlier build resumes in this one: the stopped run kept in
# villin_stopped.tar.gz (inputs, torvel.ckpt and the outputs as they stood at the stop) is
# continued by this build to its end, and every file it leaves must equal, byte for byte with the
# clock lines masked, the files of an uninterrupted run of this build on the same inputs.
#   bash tests/old_checkpoint/resume_old_checkpoint.sh TORVEL_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
torvel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fixture="$here/villin_stopped.tar.gz"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/resumed" "$work/whole"
tar -xzf "$fixture" -C "$work/resumed"
tar -xzf "$fixture" -C "$work/whole"
resumed="$work/resumed/run"
whole="$work/whole/run"
# the stopped run's starting-time line: a continued out.d keeps it, a run started afresh would not
started=$(grep -m1 'starting time:' "$resumed/out.d")
# the uninterrupted run starts from the inputs alone
rm -f "$whole/torvel.ckpt" "$whole/out.d" "$whole"/trajs* "$whole"/fort.3?

for dir in "$resumed" "$whole"; do
  status=0
  (cd "$dir" && "$torvel" > "$work/stdout.txt" 2> "$work/stderr.txt") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "old checkpoint: torvel in $(basename "$(dirname "$dir")") ended with status $status" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  fi
done

if [ -e "$resumed/torvel.ckpt" ]; then
  echo "old checkpoint: the resumed run left torvel.ckpt behind" >&2
  exit 1
fi
if [ "$(grep -m1 'starting time:' "$resumed/out.d")" != "$started" ]; then
  echo "old checkpoint: out.d was started afresh instead of continued from torvel.ckpt" >&2
  exit 1
fi
mask() { sed -E 's/^.*(starting time:|ending time:|hour_real=).*$/<clock line>/' "$1"; }
if ! diff <(ls "$resumed") <(ls "$whole") > "$work/diff.txt"; then
  echo "old checkpoint: the resumed run's files (<) differ from the uninterrupted run's (>):" >&2
  cat "$work/diff.txt" >&2
  exit 1
fi
status=0
for f in $(ls "$whole"); do
  if ! cmp -s <(mask "$resumed/$f") <(mask "$whole/$f"); then
    echo "old checkpoint: $f of the resumed run differs from the uninterrupted run's" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "old checkpoint: resumed to the uninterrupted run's $(ls "$whole" | wc -l) files"
exit "$status"
