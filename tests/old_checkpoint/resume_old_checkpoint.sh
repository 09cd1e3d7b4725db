#!/usr/bin/env bash
# Checkpoints written by an earlier build resume in this one: each stopped run kept here (inputs,
# torvel.ckpt and the outputs as they stood at the stop) is continued by this build to its end,
# and every file it leaves must equal, byte for byte with the clock lines masked, the files of an
# uninterrupted run of this build on the same inputs.
#   bash tests/old_checkpoint/resume_old_checkpoint.sh TORVEL_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
torvel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

# the stopped runs: normal mode, and template mode (whose archive leaves out the knowledge-based
# tables, the same files as the normal-mode run's: they are copied from there)
fixtures=(villin_stopped il2_templates_stopped)
tables=(contact.comm profile3.comm quasi3.comm sidechain.comm r13.comm r14.comm r14h.comm r14e.comm
        r15.comm r15h.comm r15e.comm)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tables"
tar -xzf "$here/villin_stopped.tar.gz" -C "$work/tables"

mask() { sed -E 's/^.*(starting time:|ending time:|hour_real=).*$/<clock line>/' "$1"; }
status=0
for name in "${fixtures[@]}"; do
  bad=0
  mkdir "$work/$name" "$work/$name/resumed" "$work/$name/whole"
  tar -xzf "$here/$name.tar.gz" -C "$work/$name/resumed"
  tar -xzf "$here/$name.tar.gz" -C "$work/$name/whole"
  resumed="$work/$name/resumed/run"
  whole="$work/$name/whole/run"
  for t in "${tables[@]}"; do
    for dir in "$resumed" "$whole"; do
      [ -e "$dir/$t" ] || cp "$work/tables/run/$t" "$dir/$t"
    done
  done
  # the stopped run's starting-time line: a continued out.d keeps it, a run started afresh would not
  started=$(grep -m1 'starting time:' "$resumed/out.d")
  # the uninterrupted run starts from the inputs alone
  rm -f "$whole/torvel.ckpt" "$whole/out.d" "$whole"/trajs* "$whole"/trajinfo* "$whole"/fort.3?

  for dir in "$resumed" "$whole"; do
    code=0
    (cd "$dir" && "$torvel" > "$work/stdout.txt" 2> "$work/stderr.txt") || code=$?
    if [ "$code" -ne 0 ]; then
      echo "old checkpoint: $name: torvel in $(basename "$(dirname "$dir")") ended with status $code" >&2
      cat "$work/stderr.txt" >&2
      exit 1
    fi
  done

  if [ -e "$resumed/torvel.ckpt" ]; then
    echo "old checkpoint: $name: the resumed run left torvel.ckpt behind" >&2
    bad=1
  fi
  if [ "$(grep -m1 'starting time:' "$resumed/out.d")" != "$started" ]; then
    echo "old checkpoint: $name: out.d was started afresh instead of continued from torvel.ckpt" >&2
    bad=1
  fi
  if ! diff <(ls "$resumed") <(ls "$whole") > "$work/diff.txt"; then
    echo "old checkpoint: $name: the resumed run's files (<) differ from the uninterrupted run's (>):" >&2
    cat "$work/diff.txt" >&2
    status=1
    continue
  fi
  for f in $(ls "$whole"); do
    if ! cmp -s <(mask "$resumed/$f") <(mask "$whole/$f"); then
      echo "old checkpoint: $name: $f of the resumed run differs from the uninterrupted run's" >&2
      bad=1
    fi
  done
  if [ "$bad" -ne 0 ]; then status=1; continue; fi
  echo "old checkpoint: $name: resumed to the uninterrupted run's $(ls "$whole" | wc -l) files"
done
exit "$status"
