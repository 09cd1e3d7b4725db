#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and torvel-kit need and the
# machine lacks, and puts torvel-kit (and torvel and skelvin, once built) on the PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# torvel-kit runs on Debian's interpreter with Debian's modules; its tests also use mdtraj and TMscore.
[ -x /usr/bin/python3 ] || need+=(python3)
# torvel-kit allatom rebuilds side chains with pdbfixer and minimises with OpenMM (Debian's package
# python3-simtk, imported as openmm), whose CPU platform comes in libopenmm-plugins.
for pair in numpy:python3-numpy gemmi:python3-gemmi matplotlib:python3-matplotlib scipy:python3-scipy \
            pytest:python3-pytest mdtraj:python3-mdtraj openmm:python3-simtk pdbfixer:python3-pdbfixer; do
  /usr/bin/python3 -c "import ${pair%%:*}" 2>/dev/null || need+=("${pair#*:}")
done
dpkg -s libopenmm-plugins >/dev/null 2>&1 || need+=(libopenmm-plugins)
# xz reads the training set (data/structures.tsv.xz) for the test that rebuilds the shipped tables.
command -v xz >/dev/null || need+=(xz-utils)
command -v TMscore >/dev/null || need+=(tm-align)
# torvel-kit prepare assigns secondary structure with mkdssp.
command -v mkdssp >/dev/null || need+=(dssp)
# torvel-kit batch submits to Slurm; its test starts a one-node cluster (slurmctld, slurmd, munged).
{ command -v slurmctld || [ -x /usr/sbin/slurmctld ]; } >/dev/null || need+=(slurm-wlm)
{ command -v munged || [ -x /usr/sbin/munged ]; } >/dev/null || need+=(munge)
# torvel-kit report inlines a 3D viewer from the npm registry (kit/web); its test opens the page in
# Debian's chromium.
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
command -v chromium >/dev/null || need+=(chromium)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

# The report's viewer and the browser driver of its test, exactly as kit/web/package-lock.json pins
# them (no install scripts run); again only when the lock file has changed since the last install.
web=kit/web
if ! cmp -s "$web/package-lock.json" "$web/node_modules/.torvel-installed-lock.json"; then
  (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund)
  cp "$web/package-lock.json" "$web/node_modules/.torvel-installed-lock.json"
fi

# torvel-kit on the PATH, and torvel and skelvin once built (the build scripts link them again after
# building): links in /usr/local/bin, or where the programs are when that is not writable.
bash scripts/link-programs.sh
