"""The normalisation table norm.dat that skelvin reads: for two decoys in RMSD bins b1 and b2 (bins
of 0.5 Angstrom of their RMSD to the native, b = 1..40) and a chain-length bin lb (about 5 lb
residues, lb = 2..60; lb = 1 serves chains beyond 300 residues), the pairwise RMSD expected between
such decoys, in units of 0.5 Angstrom. skelvin divides each pairwise RMSD by it, so its normalised
average is near 1 for decoys that scatter independently around the native and below 1 for decoys
that cluster.

Expected pairwise RMSD: two decoys that deviate independently from the native by r1 and r2 lie
about sqrt(r1^2 + r2^2) apart; no pair of compact chains of N residues lies much further apart
than unrelated chains do, estimated here as 1.2 times the radius of gyration of a compact chain,
2.2 N^0.38 Angstrom. The bin centres (b - 0.5) * 0.5 Angstrom stand for r1 and r2."""

import math

RMSD_BINS = 40
LENGTH_BINS = 60
LONG_CHAIN = 300  # residues meant by length bin 1


def chain_length(lb):
    return LONG_CHAIN if lb == 1 else 5 * lb


def unrelated_rmsd(n_residues):
    return 1.2 * 2.2 * n_residues ** 0.38


def norm_value(b1, b2, lb):
    r1 = (b1 - 0.5) * 0.5
    r2 = (b2 - 0.5) * 0.5
    expected = min(math.hypot(r1, r2), unrelated_rmsd(chain_length(lb)))
    return max(1, int(round(2.0 * expected)))


def norm_text():
    lines = ["   i   j  expected pairwise RMSD (0.5 Angstrom) of decoys in RMSD bins i, j; length bins 1..60"]
    for i in range(1, RMSD_BINS + 1):
        for j in range(i, RMSD_BINS + 1):
            lines.append(f"{i:3d}{j:3d}" + "".join(f"{norm_value(i, j, lb):4d}" for lb in range(1, LENGTH_BINS + 1)))
    return "\n".join(lines) + "\n"


def write_norm(path):
    with open(path, "w") as f:
        f.write(norm_text())
