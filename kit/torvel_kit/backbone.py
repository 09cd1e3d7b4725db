"""Backbone atoms (N, C, O) and C-beta from a C-alpha trace, by the placement model learned from the
repository's structure set (kit/training/train_backbone.py writes data/backbone.json).

Each residue's atoms are placed in a local frame of its own C-alpha and two neighbours along the
piece; their coordinates in that frame are a least-squares fit on the C-alpha virtual bond angle
(a quadratic), the neighbours' angles (linear) and the virtual dihedrals around the residue (a
Fourier series, products included, times each angle term), learned
separately for glycine, proline and the other residues; the O is then put in its peptide plane
(see _carbonyl_in_plane). Residues near a piece's ends use the
context they have: a model without the missing dihedral, or a frame of the next two C-alpha atoms
for the first residue and of the previous two for the last."""

import json
import math
import os

import numpy as np

MODEL_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "backbone.json")

# Atoms placed per residue, in the order of the model's outputs.
ATOMS = ("N", "C", "O", "CB")

# Residue classes with models of their own.
CLASSES = ("GLY", "PRO", "other")

# Context a residue may have, as offsets along the piece. frame: (origin, x-axis point, plane
# point); angles: three offsets each, the residue's own virtual bond angle first, then those of its
# neighbours; dihedrals: four offsets each. The first usable variant in this order is taken.
VARIANTS = {
    "mid":    dict(frame=(0, 1, -1), angles=((-1, 0, 1), (0, 1, 2), (-2, -1, 0)),
                   dihedrals=((-2, -1, 0, 1), (-1, 0, 1, 2))),
    "nterm2": dict(frame=(0, 1, -1), angles=((-1, 0, 1), (0, 1, 2)), dihedrals=((-1, 0, 1, 2),)),
    "cterm2": dict(frame=(0, 1, -1), angles=((-1, 0, 1), (-2, -1, 0)), dihedrals=((-2, -1, 0, 1),)),
    "short":  dict(frame=(0, 1, -1), angles=((-1, 0, 1),), dihedrals=()),
    "first4": dict(frame=(0, 1, 2), angles=((0, 1, 2), (1, 2, 3)), dihedrals=((0, 1, 2, 3),)),
    "first3": dict(frame=(0, 1, 2), angles=((0, 1, 2),), dihedrals=()),
    "last4":  dict(frame=(0, -1, -2), angles=((0, -1, -2), (-1, -2, -3)), dihedrals=((-3, -2, -1, 0),)),
    "last3":  dict(frame=(0, -1, -2), angles=((0, -1, -2),), dihedrals=()),
}

# Orders of the fit: powers of the residue's own (angle - reference angle), the neighbours' angles
# linearly, and harmonics of each dihedral.
ANGLE_POWERS = 2
HARMONICS = 3
ANGLE_REFERENCE = math.radians(110.0)


def residue_class(name):
    return name if name in ("GLY", "PRO") else "other"


def offsets_needed(variant):
    v = VARIANTS[variant]
    offs = set(v["frame"])
    for a in v["angles"]:
        offs |= set(a)
    for d in v["dihedrals"]:
        offs |= set(d)
    return min(offs), max(offs)


def variant_for(i, n):
    """The variant used for residue i (0-based) of a piece of n residues, or None when n < 3."""
    for name in VARIANTS:
        lo, hi = offsets_needed(name)
        if i + lo >= 0 and i + hi < n:
            return name
    return None


def frames(ca, origin, xpt, plane):
    """Orthonormal frames (K, 3, 3), rows the axes: x toward xpt, z normal to the plane of the three
    points, y = z x x."""
    x = ca[xpt] - ca[origin]
    x /= np.linalg.norm(x, axis=1)[:, None]
    z = np.cross(x, ca[plane] - ca[origin])
    z /= np.linalg.norm(z, axis=1)[:, None]
    y = np.cross(z, x)
    return np.stack([x, y, z], axis=1)


def angles(ca, a, b, c):
    u = ca[a] - ca[b]
    v = ca[c] - ca[b]
    cos = (u * v).sum(1) / (np.linalg.norm(u, axis=1) * np.linalg.norm(v, axis=1))
    return np.arccos(np.clip(cos, -1.0, 1.0))


def dihedrals(ca, a, b, c, d):
    b0 = ca[a] - ca[b]
    b1 = ca[c] - ca[b]
    b2 = ca[d] - ca[c]
    b1n = b1 / np.linalg.norm(b1, axis=1)[:, None]
    v = b0 - (b0 * b1n).sum(1)[:, None] * b1n
    w = b2 - (b2 * b1n).sum(1)[:, None] * b1n
    x = (v * w).sum(1)
    y = (np.cross(b1n, v) * w).sum(1)
    return np.arctan2(y, x)


def basis(thetas, taus):
    """Design matrix (K, terms): every product of the dihedrals' Fourier terms (1, cos k t, sin k t
    for k = 1..HARMONICS), times 1, the powers of the own angle's (theta - reference) and the
    neighbours' (theta - reference)."""
    K = len(thetas[0])
    cols = [np.ones(K)]
    for t in taus:
        f = [np.ones(K)]
        for k in range(1, HARMONICS + 1):
            f += [np.cos(k * t), np.sin(k * t)]
        cols = [c * g for c in cols for g in f]
    dt = [t - ANGLE_REFERENCE for t in thetas]
    factors = [dt[0] ** p for p in range(ANGLE_POWERS + 1)] + dt[1:]
    out = [c * f for f in factors for c in cols]
    return np.stack(out, axis=1)


def context(ca, idx, variant):
    """Frames, virtual angles and dihedrals of the residues idx (0-based indices into ca, a piece's
    coordinates) under one variant."""
    v = VARIANTS[variant]
    o, xp, pl = (idx + k for k in v["frame"])
    F = frames(ca, o, xp, pl)
    th = [angles(ca, *(idx + k for k in a)) for a in v["angles"]]
    taus = [dihedrals(ca, *(idx + k for k in d)) for d in v["dihedrals"]]
    return F, th, taus


class BackboneModel:
    """The fitted coefficients: per variant and residue class a (terms, 3 * len(ATOMS)) matrix."""

    def __init__(self, coefficients, meta=None):
        self.coefficients = coefficients
        self.meta = meta or {}

    @classmethod
    def load(cls, path=MODEL_PATH):
        with open(path) as f:
            d = json.load(f)
        coef = {(v, c): np.array(m, dtype=float) for v, by in d["coefficients"].items() for c, m in by.items()}
        return cls(coef, d.get("meta"))

    def to_json(self):
        """The model as JSON text: the description first, then one line per basis term of each
        (variant, class) matrix, six significant digits."""
        blocks = []
        for v in VARIANTS:
            classes = []
            for c in CLASSES:
                rows = ",\n".join(json.dumps([float(f"{x:.6g}") for x in row])
                                  for row in self.coefficients[(v, c)])
                classes.append(f'"{c}": [\n{rows}]')
            blocks.append(f'"{v}": {{\n' + ",\n".join(classes) + "}")
        return ('{"meta": ' + json.dumps(self.meta, sort_keys=True) + ',\n"coefficients": {\n' +
                ",\n".join(blocks) + "}}\n")

    def place(self, ca, names):
        """Atoms of one chain piece (consecutive residues, at least three): (n, 4, 3) array of N, C,
        O, CB (CB NaN for glycine)."""
        ca = np.asarray(ca, dtype=float)
        n = len(ca)
        if n < 3:
            raise ValueError("a piece of at least three residues")
        out = np.full((n, len(ATOMS), 3), np.nan)
        by_variant = {}
        for i in range(n):
            by_variant.setdefault(variant_for(i, n), []).append(i)
        for variant, members in by_variant.items():
            members = np.array(members)
            F, th, taus = context(ca, members, variant)
            B = basis(th, taus)
            for cls in CLASSES:
                sel = np.array([residue_class(names[i]) == cls for i in members])
                if not sel.any():
                    continue
                local = (B[sel] @ self.coefficients[(variant, cls)]).reshape(-1, len(ATOMS), 3)
                # local coordinates along the frame's axes, back to the trace's coordinates
                out[members[sel]] = ca[members[sel]][:, None, :] + np.einsum("kaj,kjx->kax", local, F[sel])
        for i, name in enumerate(names):
            if name == "GLY":
                out[i, ATOMS.index("CB")] = np.nan
        return self._carbonyl_in_plane(ca, out)

    def _carbonyl_in_plane(self, ca, out):
        """The O of each residue rebuilt in its peptide plane: at the set's C=O length from C, along
        the bisector of the directions from C-alpha to C and from the next residue's N to C. The
        fitted O is a mean over peptide orientations and falls short of C where they vary; the
        piece's last residue keeps the fitted direction at the set's length."""
        n_, c_, o_ = (ATOMS.index(a) for a in ("N", "C", "O"))
        C = out[:, c_]
        length = self.meta["co_bond"]
        u = C[:-1] - ca[:-1]
        v = C[:-1] - out[1:, n_]
        w = u / np.linalg.norm(u, axis=1)[:, None] + v / np.linalg.norm(v, axis=1)[:, None]
        out[:-1, o_] = C[:-1] + length * w / np.linalg.norm(w, axis=1)[:, None]
        d = out[-1, o_] - C[-1]
        out[-1, o_] = C[-1] + length * d / np.linalg.norm(d)
        return out
