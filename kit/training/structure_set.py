"""Reads the repository's structure set (data/structures.tsv.xz: per residue N, CA, C, O, CB, side-chain
centroid and DSSP) and splits its chains into training, validation and test chains, keeping the chains
of a holdout list, and every chain similar to one of them, out of training.

Used by the scripts that learn the kit's shipped models (backbone placement, secondary structure) and
by the benchmarks and tests that measure them on the test chains."""

import argparse
import lzma
import os
from dataclasses import dataclass

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_SET = os.path.join(ROOT, "data", "structures.tsv.xz")
DEFAULT_HOLDOUT = os.path.join(ROOT, "kit", "training", "holdout.txt")

THREE_TO_ONE = {"GLY": "G", "ALA": "A", "SER": "S", "CYS": "C", "VAL": "V", "THR": "T", "ILE": "I",
                "PRO": "P", "MET": "M", "ASP": "D", "ASN": "N", "LEU": "L", "LYS": "K", "GLU": "E",
                "GLN": "Q", "ARG": "R", "HIS": "H", "PHE": "F", "TYR": "Y", "TRP": "W"}
AMINO = "ACDEFGHIKLMNPQRSTVWY"

# DSSP's eight states onto three: H, G, I helix; E, B strand; the rest coil (as prepare maps them).
DSSP_TO_3 = {"H": "H", "G": "H", "I": "H", "E": "E", "B": "E"}

# Two chains are similar when one holds at least this share of the other's distinct sequence
# 3-mers (the rule that keeps chains out of the shipped tables).
SHARED_3MER_FRACTION = 0.3


@dataclass
class Chain:
    id: str                  # <pdb id>_<chain id>
    names: list              # three-letter residue names
    numbers: list            # residue number + insertion code as in the file
    dssp: str                # DSSP code per residue ('-' none)
    breaks: np.ndarray       # (L,) bool: gap before this residue
    atoms: np.ndarray        # (L, 6, 3): N, CA, C, O, CB, SC; NaN where absent

    @property
    def sequence(self):
        return "".join(THREE_TO_ONE[n] for n in self.names)

    @property
    def ss3(self):
        return "".join(DSSP_TO_3.get(c, "C") for c in self.dssp)


def read_set(path=DEFAULT_SET):
    """Every chain of the set, in file order."""
    chains = []
    with lzma.open(path, "rt") as f:
        text = f.read()
    head, rows = None, []

    def flush():
        if head is None:
            return
        names = [r[2] for r in rows]
        numbers = [r[1] for r in rows]
        dssp = "".join(r[3] for r in rows)
        breaks = np.array([r[4] == "1" for r in rows])
        xyz = np.array([[float("nan") if v == "." else float(v) for v in r[5:23]] for r in rows])
        chains.append(Chain(head, names, numbers, dssp, breaks, xyz.reshape(len(rows), 6, 3)))

    for line in text.splitlines():
        if line.startswith("#"):
            flush()
            f = line[1:].split()
            head, rows = f"{f[0]}_{f[1]}", []
        elif line.strip():
            rows.append(line.split())
    flush()
    return chains


def read_holdout(path=DEFAULT_HOLDOUT):
    """Chain ids of a holdout list: first word of every line that is not a comment."""
    ids = []
    with open(path) as f:
        for line in f:
            w = line.split()
            if w and not w[0].startswith("#"):
                ids.append(w[0])
    return ids


def kmer_matrix(chains):
    """(chains, 8000) bool: which distinct sequence 3-mers each chain holds."""
    idx = {a: i for i, a in enumerate(AMINO)}
    m = np.zeros((len(chains), 20 ** 3), dtype=bool)
    for c, ch in enumerate(chains):
        s = np.array([idx[a] for a in ch.sequence])
        if len(s) >= 3:
            m[c, (s[:-2] * 20 + s[1:-1]) * 20 + s[2:]] = True
    return m


def similar_to(kmers, group):
    """(chains,) bool: chains that share at least SHARED_3MER_FRACTION of the distinct 3-mers of a
    chain of the group, or of whose own 3-mers a chain of the group holds that share."""
    if not len(group):
        return np.zeros(len(kmers), dtype=bool)
    k = kmers.astype(np.float32)
    shared = k @ k[group].T                               # (chains, group)
    own = np.maximum(k.sum(axis=1), 1)
    theirs = np.maximum(k[group].sum(axis=1), 1)
    frac = np.maximum(shared / theirs[None, :], shared / own[:, None])
    return (frac >= SHARED_3MER_FRACTION).any(axis=1)


def split(chains, holdout_ids, every=10):
    """Training, validation and test chain indices, by chain.

    Test: the holdout list's chains and every `every`-th chain in file order (offset 0);
    validation: every `every`-th chain at offset every // 2. Chains similar to a test chain leave
    training and validation; chains similar to a validation chain leave training. So no training
    chain shares 30 % of a test or validation chain's 3-mers (nor they of its)."""
    n = len(chains)
    held = set(holdout_ids)
    is_test = np.array([c.id in held or k % every == 0 for k, c in enumerate(chains)])
    is_val = np.array([k % every == every // 2 for k in range(n)]) & ~is_test
    kmers = kmer_matrix(chains)
    near_test = similar_to(kmers, np.flatnonzero(is_test))
    is_val &= ~near_test
    near_val = similar_to(kmers, np.flatnonzero(is_val))
    is_train = ~is_test & ~is_val & ~near_test & ~near_val
    return np.flatnonzero(is_train), np.flatnonzero(is_val), np.flatnonzero(is_test)


def split_chains(set_path=DEFAULT_SET, holdout_path=DEFAULT_HOLDOUT):
    """The set's training, validation and test chains (lists of Chain), split as `split` does."""
    chains = read_set(set_path)
    return tuple([chains[i] for i in part] for part in split(chains, read_holdout(holdout_path)))


def training_arguments(doc, out_default):
    """The command line of a training script: --set, --holdout and -o/--out (default out_default);
    the description is the first paragraph of doc."""
    p = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    p.add_argument("--set", default=DEFAULT_SET)
    p.add_argument("--holdout", default=DEFAULT_HOLDOUT)
    p.add_argument("-o", "--out", default=out_default)
    return p.parse_args()
