#!/usr/bin/env bash
# Layering of torvel/: each layer includes only the layers below it. core/ sees the standard
# library and textio/; lattice/ adds core/; energy/ adds lattice/ and superpose/. None of them
# names the run's aggregate `Model` (run/ builds the views they take). Status 1 with one line per
# offending include or mention.
#   bash tests/layering/check_layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root/torvel"
status=0
# layer and the project directories its files may include
allowed=(
  "core textio/ torvel/core/"
  "lattice textio/ torvel/core/ torvel/lattice/"
  "energy textio/ superpose/ torvel/core/ torvel/lattice/ torvel/energy/"
)
for entry in "${allowed[@]}"; do
  read -r layer ok <<< "$entry"
  pattern=$(echo "$ok" | tr ' ' '\n' | sed 's#^#^#' | paste -sd'|')
  while IFS= read -r hit; do
    [ -z "$hit" ] && continue
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    inc=$(sed -n "${line}p" "$file" | sed -E 's/^#include "([^"]+)".*$/\1/')
    if ! echo "$inc" | grep -Eq "$pattern"; then
      echo "torvel/$file:$line: $layer/ includes $inc (a $layer/ file may include only: $ok)"
      status=1
    fi
  done < <(grep -n '^#include "' "$layer"/*.h "$layer"/*.cpp 2>/dev/null | cut -d: -f1,2 || true)
  while IFS= read -r hit; do
    [ -z "$hit" ] && continue
    echo "torvel/$hit: $layer/ names Model (the lower layers take views, built in run/views.h)"
    status=1
  done < <(grep -nw 'Model' "$layer"/*.h "$layer"/*.cpp 2>/dev/null | cut -d: -f1,2 || true)
done
if [ "$status" -eq 0 ]; then echo "layering: core/, lattice/ and energy/ include only downward"; fi
exit "$status"
