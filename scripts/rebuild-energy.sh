#!/usr/bin/env bash
# Rebuilds the examples' energy from a clone: tables without the held-out chains, decoy campaigns
# on the training chains, the fit of the in.dd weights and table scales (iterated while the
# validation chains improve), and the shipped tables and in.dd (tools/fit/rebuild.py; README
# "Energy fit"). Everything runs under nice -n 19; an interrupted rebuild resumes from build/energy.
#   bash scripts/rebuild-energy.sh [--jobs 2] [--iterations 3] [--work build/energy] [--no-write]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec /usr/bin/python3 tools/fit/rebuild.py "$@"
