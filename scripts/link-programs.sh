#!/usr/bin/env bash
# Puts torvel-kit, torvel and skelvin on the PATH: links in /usr/local/bin (TORVEL_BIN_DIR names
# another directory) to the launcher kit/torvel-kit and to the Release build's programs, once they
# are built. A file of that name that is not a link is left alone; when the directory is not
# writable, one line per program says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${TORVEL_BIN_DIR:-/usr/local/bin}"

link() {  # name target
  local name=$1 target=$2
  if [ ! -x "$target" ]; then
    echo "$name: not built yet ($target); scripts/run-example.sh or scripts/test.sh builds it and links it"
  elif [ ! -w "$bin" ]; then
    echo "$name: $bin is not writable; run $target by its path"
  elif [ -e "$bin/$name" ] && [ ! -L "$bin/$name" ]; then
    echo "$name: $bin/$name is not a link (left alone); this build's is $target"
  elif [ "$(readlink -f "$bin/$name" 2>/dev/null)" != "$target" ]; then
    ln -sf "$target" "$bin/$name"
  fi
}

link torvel-kit "$PWD/kit/torvel-kit"
link torvel "$PWD/build/release/torvel/torvel"
link skelvin "$PWD/build/release/skelvin/skelvin"
