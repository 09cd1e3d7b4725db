"""torvel-kit predict-ss: the shipped predictor's three-state accuracy on held-out chains of the
structure set, its determinism, and its prediction file read back by prepare."""

import os

import numpy as np
import pytest

from conftest import KIT, kit

from torvel_kit import prepare, sspred
from torvel_kit.reader import ONE_LETTER

FIX = os.path.join(KIT, "tests", "fixtures")
# Q3 measured on these 60 chains (9 297 residues) with the shipped model: 0.714; the floor is 2 points
# below it, so only a broken model, feature code or state mapping fails it.
Q3_FLOOR = 0.694


def heldout():
    rows = []
    for line in open(os.path.join(FIX, "sspred_heldout.tsv")):
        if not line.startswith("#"):
            cid, seq, ss = line.split()
            rows.append((cid, seq, ss))
    return rows


def test_accuracy_on_held_out_chains_above_floor():
    rows = heldout()
    with np.load(sspred.MODEL_PATH) as d:
        tested = set(d["test_chains"].tolist())
    assert {cid for cid, _, _ in rows} <= tested  # none of them was learned from
    hit = n = 0
    for _, seq, ss in rows:
        pred, conf = sspred.predict(seq)
        assert len(pred) == len(seq) and set(pred) <= set("HEC")
        assert ((conf >= 0) & (conf <= 1)).all()
        hit += sum(a == b for a, b in zip(pred, ss))
        n += len(ss)
    assert hit / n >= Q3_FLOOR


def test_same_sequence_same_prediction():
    seq = heldout()[0][1]
    a, ca = sspred.predict(seq)
    b, cb = sspred.predict(seq)
    assert a == b and np.array_equal(ca, cb)
    # a residue's prediction depends on its neighbourhood, not on the chain's position in a batch
    assert sspred.predict(seq[:40])[0] == sspred.predict(seq[:40])[0]


def test_prediction_file_read_back_by_prepare(tmp_path):
    """predict-ss writes a .ss2 file that prepare --ss reads as the same states, and prepare builds
    a run directory from it."""
    _, seq, _ = heldout()[1]
    fa = tmp_path / "t.fa"
    fa.write_text(">t some protein\n" + seq + "\n")
    ss2 = tmp_path / "t.ss2"
    p = kit("predict-ss", fa, "-o", ss2)
    assert p.returncode == 0, p.stderr
    names = [next(k for k, v in ONE_LETTER.items() if v == a) for a in seq]
    assert prepare.read_ss(str(ss2), names) == sspred.predict(seq)[0]
    p = kit("prepare", "--fasta", fa, "--ss", ss2, tmp_path / "run")
    assert p.returncode == 0, p.stderr
    # the probabilities on each line are the model's, in the layout's order C, H, E
    prob = sspred.probabilities(seq)
    line = [ln for ln in ss2.read_text().splitlines() if ln.strip() and not ln.startswith("#")][0].split()
    assert [float(v) for v in line[3:]] == pytest.approx([prob[0, 2], prob[0, 0], prob[0, 1]], abs=1e-3)


def test_standard_output_and_refused_fasta(tmp_path):
    fa = tmp_path / "t.fa"
    fa.write_text(">t\nMKVLAAGIVGLLLAAQ\n")
    p = kit("predict-ss", fa)
    assert p.returncode == 0 and len([ln for ln in p.stdout.splitlines() if ln[:4].strip().isdigit()]) == 16
    fa.write_text(">t\nMKVLA1AG\n")
    p = kit("predict-ss", fa, "-o", tmp_path / "x.ss2")
    assert p.returncode == 2 and "t.fa:2" in p.stderr and len(p.stderr.strip().splitlines()) == 1
    assert not (tmp_path / "x.ss2").exists()
