"""The split of the structure set that the kit's learned models train on: holdout chains and the
chains similar to them (30 % of shared sequence 3-mers, either way round) never reach training."""

import os
import sys

import numpy as np

from conftest import KIT

sys.path.insert(0, os.path.join(KIT, "training"))

import structure_set  # noqa: E402


def chain(cid, seq):
    names = [next(k for k, v in structure_set.THREE_TO_ONE.items() if v == a) for a in seq]
    L = len(seq)
    return structure_set.Chain(cid, names, [str(i + 1) for i in range(L)], "-" * L,
                               np.zeros(L, dtype=bool), np.zeros((L, 6, 3)))


def test_holdout_and_similar_chains_stay_out_of_training():
    rng = np.random.default_rng(3)
    letters = np.array(list(structure_set.AMINO))
    seqs = ["".join(rng.choice(letters, 60)) for _ in range(40)]
    held = seqs[7]
    chains = [chain(f"c{k:02d}", s) for k, s in enumerate(seqs)]
    # a longer chain holding all of the held chain, and a short fragment of it (whose own 3-mers
    # are all in the held chain, though it holds few of the held chain's)
    chains.append(chain("super", seqs[3][:30] + held + seqs[4][:30]))
    chains.append(chain("frag", held[10:25]))
    train, val, test = structure_set.split(chains, ["c07"], every=10)
    ids = lambda idx: {chains[i].id for i in idx}  # noqa: E731
    assert "c07" in ids(test)
    assert not {"super", "frag"} & (ids(train) | ids(val))
    assert not ids(train) & ids(test) and not ids(train) & ids(val) and not ids(val) & ids(test)
    # every tenth chain is a test chain, every tenth from the fifth a validation chain
    assert {"c00", "c10", "c20", "c30"} <= ids(test) and {"c05", "c15", "c25", "c35"} <= ids(val)
    k = structure_set.kmer_matrix(chains)
    shared = k[train].astype(int) @ k[test].T.astype(int)
    frac = np.maximum(shared / k[test].sum(1)[None, :], shared / k[train].sum(1)[:, None])
    assert frac.max() < structure_set.SHARED_3MER_FRACTION
