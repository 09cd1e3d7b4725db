"""torvel-kit predict-ss: three-state secondary structure (H helix, E strand, C coil) from the
sequence alone, with a confidence per residue, written as a vertical prediction file (.ss2 layout)
that `prepare --ss` reads.

Two small neural networks learned from the repository's structure set
(kit/training/train_sspred.py writes data/sspred.npz), numpy only here:
- stage 1 reads a window of WINDOW1 residues around each residue (one-hot residue types, a flag for
  positions beyond the chain's ends), the chain's residue-type composition and the distances to
  both ends, through one hidden layer, to three state probabilities;
- stage 2 reads a window of WINDOW2 stage-1 probabilities (with the beyond-the-end flag) and
  smooths them into the final probabilities (helices and strands come in stretches).
The state is the most probable one; the confidence is its probability."""

import os
import sys

import numpy as np

from torvel_kit import atomic
from torvel_kit.reader import RunFileError

MODEL_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "sspred.npz")

AMINO = "ACDEFGHIKLMNPQRSTVWY"
STATES = "HEC"
# Half-widths of the two windows.
HALF1 = 8
HALF2 = 7
# Residues from an end after which the end-distance features saturate.
END_SCALE = 10.0


def encode(sequence):
    """Residue-type indices 0..19 (20 for a letter that is no standard amino acid)."""
    idx = {a: i for i, a in enumerate(AMINO)}
    return np.array([idx.get(a, 20) for a in sequence.upper()], dtype=np.int64)


def stage1_features(codes):
    """(L, (2 HALF1 + 1) * 22 + 22) inputs of stage 1: per window position 21 one-hot columns
    (20 types and 'other') and a beyond-the-end flag; then the chain's composition (20), and the
    distances to the N- and C-terminal ends, scaled and saturated."""
    L = len(codes)
    W = 2 * HALF1 + 1
    X = np.zeros((L, W * 22 + 22), dtype=np.float32)
    pos = np.arange(L)[:, None] + np.arange(-HALF1, HALF1 + 1)[None, :]
    inside = (pos >= 0) & (pos < L)
    col = np.where(inside, codes[np.clip(pos, 0, L - 1)], 21) + 22 * np.arange(W)[None, :]
    np.put_along_axis(X, col, 1.0, axis=1)
    counts = np.bincount(codes[codes < 20], minlength=20)
    X[:, W * 22:W * 22 + 20] = counts / max(1, L)
    X[:, -2] = np.minimum(np.arange(L), END_SCALE) / END_SCALE
    X[:, -1] = np.minimum(np.arange(L)[::-1], END_SCALE) / END_SCALE
    return X


def stage2_features(prob):
    """(L, (2 HALF2 + 1) * 4) inputs of stage 2: per window position the three stage-1
    probabilities and a beyond-the-end flag."""
    L = len(prob)
    W = 2 * HALF2 + 1
    X = np.zeros((L, W, 4), dtype=np.float32)
    pos = np.arange(L)[:, None] + np.arange(-HALF2, HALF2 + 1)[None, :]
    inside = (pos >= 0) & (pos < L)
    X[:, :, :3] = np.where(inside[:, :, None], prob[np.clip(pos, 0, L - 1)], 0.0)
    X[:, :, 3] = ~inside
    return X.reshape(L, W * 4)


def softmax(z):
    z = z - z.max(axis=1, keepdims=True)
    e = np.exp(z)
    return e / e.sum(axis=1, keepdims=True)


def layer_forward(X, w):
    """One network: tanh hidden layer, softmax output. w: dict with W1 b1 W2 b2."""
    H = np.tanh(X @ w["W1"] + w["b1"])
    return softmax(H @ w["W2"] + w["b2"])


class Predictor:
    def __init__(self, stage1, stage2):
        self.stage1, self.stage2 = stage1, stage2

    @classmethod
    def load(cls, path=MODEL_PATH):
        with np.load(path, allow_pickle=False) as d:
            s1 = {k: d[f"s1_{k}"].astype(np.float64) for k in ("W1", "b1", "W2", "b2")}
            s2 = {k: d[f"s2_{k}"].astype(np.float64) for k in ("W1", "b1", "W2", "b2")}
        return cls(s1, s2)

    def save(self, path, meta="", test_chains=()):
        """Writes the weights (float32), a description and the ids of the chains it was tested on."""
        arrays = {f"s1_{k}": v.astype(np.float32) for k, v in self.stage1.items()}
        arrays.update({f"s2_{k}": v.astype(np.float32) for k, v in self.stage2.items()})
        arrays["meta"] = np.array(meta)
        arrays["test_chains"] = np.array(list(test_chains), dtype=str)
        tmp = path + ".tmp.npz"
        np.savez(tmp, **arrays)
        os.replace(tmp, path)

    def probabilities(self, sequence):
        """(L, 3) probabilities of H, E, C."""
        codes = encode(sequence)
        p1 = layer_forward(stage1_features(codes), self.stage1)
        return layer_forward(stage2_features(p1), self.stage2)


_loaded = {}


def _predictor():
    if "model" not in _loaded:
        _loaded["model"] = Predictor.load()
    return _loaded["model"]


def predict(sequence):
    """(H/E/C string, confidence per residue in [0, 1]) for a one-letter sequence."""
    if not sequence:
        return "", np.zeros(0)
    p = _predictor().probabilities(sequence)
    k = p.argmax(axis=1)
    return "".join(STATES[i] for i in k), p[np.arange(len(k)), k]


def probabilities(sequence):
    """(L, 3) probabilities of H, E and C for a one-letter sequence."""
    return _predictor().probabilities(sequence) if sequence else np.zeros((0, 3))


def ss2_text(sequence, prob):
    """The vertical prediction layout: per residue its number, letter, state and the probabilities of
    coil, helix and strand (in that order, as the layout has them)."""
    out = ["# torvel-kit predict-ss: residue, letter, state, P(C) P(H) P(E)", ""]
    for i, (a, p) in enumerate(zip(sequence, prob), start=1):
        state = STATES[int(np.argmax(p))]
        out.append(f"{i:4d} {a} {state}   {p[2]:.3f}  {p[0]:.3f}  {p[1]:.3f}")
    return "\n".join(out) + "\n"


def write_ss2(path, sequence, prob=None):
    """Writes the prediction of sequence (or the given (L, 3) H/E/C probabilities) to path, through a
    temporary file renamed into place."""
    prob = probabilities(sequence) if prob is None else prob
    atomic.write_text(path, ss2_text(sequence, prob))


def add_arguments(p):
    p.add_argument("fasta", metavar="FASTA", help="sequence file (the first record is read)")
    p.add_argument("-o", "--out", metavar="FILE", help="write the prediction (.ss2 layout) to FILE "
                   "instead of standard output")


def run(args):
    from torvel_kit.prepare import Problems, read_fasta
    from torvel_kit.reader import ONE_LETTER
    problems = Problems()
    name, names = read_fasta(args.fasta, problems)
    for w in problems.warnings:
        print(f"torvel-kit predict-ss: warning: {w}", file=sys.stderr)
    sequence = "".join(ONE_LETTER[n] for n in names)
    try:
        prob = probabilities(sequence)
    except OSError as e:
        raise RunFileError(MODEL_PATH, 0, f"the shipped prediction model ({e.strerror})") from None
    if args.out:
        write_ss2(args.out, sequence, prob)
        ss = "".join(STATES[i] for i in prob.argmax(axis=1))
        conf = prob.max(axis=1)
        print(f"{args.out}: {name}, {len(sequence)} residues, {ss.count('H')} helix, {ss.count('E')} strand, "
              f"{ss.count('C')} coil; mean confidence {conf.mean():.2f}")
    else:
        sys.stdout.write(ss2_text(sequence, prob))
    return 0
