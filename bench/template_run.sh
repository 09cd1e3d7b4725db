#!/usr/bin/env bash
# Whole-run speed of template mode: bench/whole_run.sh on the bundled il2 template set.
#   bench/template_run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash bench/whole_run.sh examples/il2-templates "${1:-build/release}"
