#!/usr/bin/python3
"""Learns the backbone placement model of torvel-kit allatom from the structure set and writes it
(default kit/torvel_kit/data/backbone.json).

For every training chain piece (a run of residues without a gap) and every residue, the crystal N,
C, O and C-beta are expressed in the residue's local C-alpha frame under each context variant the
residue has (torvel_kit.backbone.VARIANTS); per variant and residue class (glycine, proline, other)
the local coordinates are fitted by least squares on the basis of the virtual angle and dihedrals
(a small ridge term keeps rarely populated terms near zero). Chains of the holdout list, the test
and validation chains of the split, and every chain similar to them are not learned from.

    kit/training/train_backbone.py [--set data/structures.tsv.xz] [--holdout kit/training/holdout.txt] [-o FILE]
"""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

import structure_set  # noqa: E402
from torvel_kit import backbone  # noqa: E402

# Ridge term, relative to the mean diagonal of the normal matrix.
RIDGE = 1e-6


def pieces(chain):
    """(start, end) index ranges of the chain's gap-free runs."""
    starts = [0] + [i for i in range(1, len(chain.names)) if chain.breaks[i]]
    ends = starts[1:] + [len(chain.names)]
    return list(zip(starts, ends))


def samples(chains, variant):
    """Design rows, local targets (K, 12, NaN for absent C-beta) and residue classes of every
    residue of every piece that has the variant's context."""
    lo, hi = backbone.offsets_needed(variant)
    Bs, Ys, Cs = [], [], []
    for ch in chains:
        for s, e in pieces(ch):
            n = e - s
            idx = np.arange(max(0, -lo), n - max(0, hi))
            if len(idx) == 0:
                continue
            atoms = ch.atoms[s:e]
            ca = atoms[:, 1]
            F, th, taus = backbone.context(ca, idx, variant)
            target = atoms[idx][:, [0, 2, 3, 4]] - ca[idx][:, None, :]       # N, C, O, CB
            local = np.einsum("kax,kjx->kaj", target, F)
            Bs.append(backbone.basis(th, taus))
            Ys.append(local.reshape(len(idx), -1))
            Cs += [backbone.residue_class(ch.names[s + i]) for i in idx]
    return np.concatenate(Bs), np.concatenate(Ys), np.array(Cs)


def fit(B, Y):
    """Least squares per output column; rows where a column is NaN (glycine's C-beta) are left out
    of that column, and a column without data is zero."""
    coef = np.zeros((B.shape[1], Y.shape[1]))
    groups = {}
    for j in range(Y.shape[1]):
        groups.setdefault(tuple(np.isfinite(Y[:, j])), []).append(j)
    for mask, cols in groups.items():
        m = np.array(mask)
        if not m.any():
            continue
        A = B[m]
        N = A.T @ A
        N += RIDGE * np.trace(N) / len(N) * np.eye(len(N))
        coef[:, cols] = np.linalg.solve(N, A.T @ Y[m][:, cols])
    return coef


def train(chains):
    coef = {}
    for variant in backbone.VARIANTS:
        B, Y, C = samples(chains, variant)
        for cls in backbone.CLASSES:
            sel = C == cls
            coef[(variant, cls)] = fit(B[sel], Y[sel])
            print(f"{variant:7s} {cls:6s} {sel.sum():7d} residues", file=sys.stderr)
    return coef


def virtual_bond(chains):
    """Mean C-alpha to C-alpha distance of consecutive residues within pieces, over trans peptides
    (above 3.4 A; a cis peptide spans about 2.9)."""
    d = []
    for ch in chains:
        for s, e in pieces(ch):
            d.append(np.linalg.norm(np.diff(ch.atoms[s:e, 1], axis=0), axis=1))
    d = np.concatenate(d)
    return float(d[d > 3.4].mean())


def carbonyl_bond(chains):
    """Mean C=O length of the chains' residues."""
    return float(np.concatenate([np.linalg.norm(ch.atoms[:, 2] - ch.atoms[:, 3], axis=1) for ch in chains]).mean())


def evaluate(model, chains):
    """Per atom type, the RMSD (Angstrom) of the placed atoms to the crystal's, over every residue of
    the chains' pieces of three or more residues."""
    sq = {a: [] for a in backbone.ATOMS}
    for ch in chains:
        for s, e in pieces(ch):
            if e - s < 3:
                continue
            got = model.place(ch.atoms[s:e, 1], ch.names[s:e])
            want = ch.atoms[s:e][:, [0, 2, 3, 4]]
            for k, a in enumerate(backbone.ATOMS):
                d = ((got[:, k] - want[:, k]) ** 2).sum(1)
                sq[a].append(d[np.isfinite(d)])
    return {a: float(np.sqrt(np.concatenate(v).mean())) for a, v in sq.items()}


def main():
    args = structure_set.training_arguments(__doc__, backbone.MODEL_PATH)
    training, _, test = structure_set.split_chains(args.set, args.holdout)
    model = backbone.BackboneModel(train(training), {"co_bond": round(carbonyl_bond(training), 4)})
    err = evaluate(model, test)
    model.meta.update({
        "trained_on": f"{len(training)} chains of {os.path.basename(args.set)}",
        "holdout": os.path.basename(args.holdout),
        "test_rmsd": {a: round(v, 3) for a, v in err.items()},
        "ca_bond": round(virtual_bond(training), 4),
        "angle_powers": backbone.ANGLE_POWERS, "harmonics": backbone.HARMONICS,
    })
    print("test chains, RMSD per atom (A): " + ", ".join(f"{a} {v:.3f}" for a, v in err.items()))
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    tmp = args.out + ".tmp"
    with open(tmp, "w") as f:
        f.write(model.to_json())
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
