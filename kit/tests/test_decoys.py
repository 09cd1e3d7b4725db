"""Decoy sets for skelvin: the files, the list and norm.dat, and skelvin's pairwise statistics
equal to this package's superposition."""

import os
import re
import subprocess

import numpy as np

from conftest import REPO, SKELVIN, kit, needs_skelvin
from torvel_kit import geometry, norm, reader


def test_shipped_norm_dat_is_the_documented_table():
    with open(os.path.join(REPO, "skelvin", "norm.dat")) as f:
        assert f.read() == norm.norm_text()
    # the table's properties: symmetric in the bins, growing with them, capped by the length
    assert norm.norm_value(3, 7, 20) == norm.norm_value(7, 3, 20)
    assert norm.norm_value(1, 1, 20) < norm.norm_value(4, 4, 20) < norm.norm_value(8, 8, 20)
    assert norm.norm_value(40, 40, 2) < norm.norm_value(40, 40, 60)


@needs_skelvin
def test_decoys_feed_skelvin(villin_run, tmp_path):
    out = tmp_path / "decoys"
    r = kit("decoys", villin_run, out, "--lowest", 12, "--reference", "init.dat")
    assert r.returncode == 0, r.stderr
    names = (out / "list").read_text().split()
    assert names[0] == "native.pdb" and len(names) == 13
    t = reader.Run(villin_run).trajectory(1)
    lowest = np.argsort(t.energy, kind="stable")[:12]
    rows = [ln.split("\t") for ln in (out / "decoys.tsv").read_text().splitlines()[1:]]
    assert [int(row[2]) for row in rows] == list(t.ncycle_real[lowest])

    res = subprocess.run([SKELVIN, ".", "list"], cwd=out, capture_output=True, text=True)
    assert res.returncode == 0, res.stdout + res.stderr
    stats = dict(re.findall(r"(\w+_pair_wise_RMSD)=\s*([\d.]+)", res.stdout))
    D = geometry.pairwise_rmsd(t.xyz[lowest])
    pairs = D[np.triu_indices(12, 1)]
    assert abs(float(stats["Ave_pair_wise_RMSD"]) - pairs.mean()) <= 5e-4
    assert abs(float(stats["Max_pair_wise_RMSD"]) - pairs.max()) <= 5e-4
    assert abs(float(stats["Min_pair_wise_RMSD"]) - pairs.min()) <= 5e-4
    assert "Number of PDBs:    12" in res.stdout

    # with a cutoff the native comes first; every decoy within 50 Angstrom is kept
    res = subprocess.run([SKELVIN, ".", "list", "50"], cwd=out, capture_output=True, text=True)
    assert res.returncode == 0 and "Number of PDBs:    12" in res.stdout
    nor = float(re.search(r"Nor_pair_wise_RMSD=\s*([\d.]+)", res.stdout).group(1))
    assert 0.0 < nor < 10.0


@needs_skelvin
def test_list_without_native_works_without_cutoff(villin_run, tmp_path):
    out = tmp_path / "d"
    assert kit("decoys", villin_run, out, "--slot", 3, "--cycles", "1:6").returncode == 0
    assert len(list(out.glob("decoy*.pdb"))) == 6
    res = subprocess.run([SKELVIN, ".", "list"], cwd=out, capture_output=True, text=True)
    assert res.returncode == 0 and "Number of PDBs:     6" in res.stdout
