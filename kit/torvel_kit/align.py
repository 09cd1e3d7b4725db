"""Pairwise alignment of protein sequences, as prepare aligns a target to a template and the
template search scores a query against a structure library: the BLOSUM62 matrix, affine gap costs
and free end gaps (an overhang of either sequence at either end costs nothing).

Three engines give the same results: the compiled aligner (libtorvel_align.so, built with the
programs; TORVEL_ALIGN_LIBRARY names another file, empty means none), the reference written here
cell by cell in Python (the one the tests hold the others to, and prepare's fallback), and, for
scores only, a numpy scan over a whole library (the search's fallback)."""

import ctypes
import functools
import os

import numpy as np

# Residue letters in the order of the matrix rows; X is any residue whose type is unknown (a
# template's missing residue, for one).
ALPHABET = "ARNDCQEGHILKMFPSTWYVX"
UNKNOWN = ALPHABET.index("X")

# The BLOSUM62 matrix in half-bit units (the published table of the amino-acid substitution
# matrices derived from blocks of aligned sequences clustered at 62 % identity), rows and columns
# in ALPHABET's order.
BLOSUM62_TEXT = """
   A  R  N  D  C  Q  E  G  H  I  L  K  M  F  P  S  T  W  Y  V  X
A  4 -1 -2 -2  0 -1 -1  0 -2 -1 -1 -1 -1 -2 -1  1  0 -3 -2  0  0
R -1  5  0 -2 -3  1  0 -2  0 -3 -2  2 -1 -3 -2 -1 -1 -3 -2 -3 -1
N -2  0  6  1 -3  0  0  0  1 -3 -3  0 -2 -3 -2  1  0 -4 -2 -3 -1
D -2 -2  1  6 -3  0  2 -1 -1 -3 -4 -1 -3 -3 -1  0 -1 -4 -3 -3 -1
C  0 -3 -3 -3  9 -3 -4 -3 -3 -1 -1 -3 -1 -2 -3 -1 -1 -2 -2 -1 -2
Q -1  1  0  0 -3  5  2 -2  0 -3 -2  1  0 -3 -1  0 -1 -2 -1 -2 -1
E -1  0  0  2 -4  2  5 -2  0 -3 -3  1 -2 -3 -1  0 -1 -3 -2 -2 -1
G  0 -2  0 -1 -3 -2 -2  6 -2 -4 -4 -2 -3 -3 -2  0 -2 -2 -3 -3 -1
H -2  0  1 -1 -3  0  0 -2  8 -3 -3 -1 -2 -1 -2 -1 -2 -2  2 -3 -1
I -1 -3 -3 -3 -1 -3 -3 -4 -3  4  2 -3  1  0 -3 -2 -1 -3 -1  3 -1
L -1 -2 -3 -4 -1 -2 -3 -4 -3  2  4 -2  2  0 -3 -2 -1 -2 -1  1 -1
K -1  2  0 -1 -3  1  1 -2 -1 -3 -2  5 -1 -3 -1  0 -1 -3 -2 -2 -1
M -1 -1 -2 -3 -1  0 -2 -3 -2  1  2 -1  5  0 -2 -1 -1 -1 -1  1 -1
F -2 -3 -3 -3 -2 -3 -3 -3 -1  0  0 -3  0  6 -4 -2 -2  1  3 -1 -1
P -1 -2 -2 -1 -3 -1 -1 -2 -2 -3 -3 -1 -2 -4  7 -1 -1 -4 -3 -2 -2
S  1 -1  1  0 -1  0  0  0 -1 -2 -2  0 -1 -2 -1  4  1 -3 -2 -2  0
T  0 -1  0 -1 -1 -1 -1 -2 -2 -1 -1 -1 -1 -2 -1  1  5 -2 -2  0  0
W -3 -3 -4 -4 -2 -2 -3 -2 -2 -3 -2 -3 -1  1 -4 -3 -2 11  2 -3 -2
Y -2 -2 -2 -3 -2 -1 -2 -3  2 -1 -1 -2 -1  3 -3 -2 -2  2  7 -1 -1
V  0 -3 -3 -3 -1 -2 -2 -3 -3  3  1 -2  1 -1 -2 -2  0 -3 -1  4 -1
X  0 -1 -1 -1 -2 -1 -1 -1 -1 -1 -1 -1 -1 -1 -2  0  0 -2 -1 -1 -1
"""


def _parse_matrix(text):
    rows = [ln.split() for ln in text.strip().splitlines()]
    letters = "".join(rows[0])
    assert letters == ALPHABET
    m = np.array([[int(v) for v in r[1:]] for r in rows[1:]], dtype=np.int32)
    assert m.shape == (len(ALPHABET),) * 2 and (m == m.T).all()
    return m


class Scoring:
    """A substitution matrix (ALPHABET x ALPHABET) and the gap costs: a gap of g residues inside
    the alignment costs open + g * extend."""

    def __init__(self, matrix, open, extend):
        self.matrix = np.ascontiguousarray(matrix, dtype=np.int32)
        self.open = int(open)
        self.extend = int(extend)


# Gap costs in the matrix's half-bit units: opening 11, each residue 1, so a one-residue gap
# costs 12 and each further residue 1. These are the costs the BLOSUM62 matrix is commonly
# calibrated with for database searches of protein sequences: an opening costs about three
# identities, so a gap opens only where it lets several residues on its far side pair well, and a
# long insertion costs little more than a short one, as loops between conserved cores differ in
# length.
GAP_OPEN = 11
GAP_EXTEND = 1
BLOSUM62 = Scoring(_parse_matrix(BLOSUM62_TEXT), GAP_OPEN, GAP_EXTEND)


def encode(seq):
    """One-letter sequence (any case) as matrix codes; a letter outside the twenty is X."""
    table = np.full(256, UNKNOWN, dtype=np.uint8)
    for k, c in enumerate(ALPHABET):
        table[ord(c)] = table[ord(c.lower())] = k
    return table[np.frombuffer(str(seq).encode("latin-1"), dtype=np.uint8)]


class Alignment:
    """The best alignment of a (the target or query) with b (the template): its score and its
    aligned pairs (index in a, index in b), in order."""

    def __init__(self, score, pairs, a, b):
        self.score = int(score)
        self.pairs = [(int(i), int(j)) for i, j in pairs]
        self.a, self.b = a, b

    @property
    def identical(self):
        return sum(self.a[i] == self.b[j] for i, j in self.pairs)

    @property
    def identity(self):
        """Identical pairs among the aligned pairs (0 when nothing is aligned)."""
        return self.identical / len(self.pairs) if self.pairs else 0.0

    @property
    def coverage(self):
        """Share of a's residues that are aligned."""
        return len(self.pairs) / len(self.a) if len(self.a) else 0.0


# ----------------------------------------------------------------------------------------------
# The reference: every cell of the programme in Python


def align_reference(a, b, scoring=BLOSUM62):
    """(score, pairs) of the best alignment of code sequences a and b, cell by cell.

    H[i][j], the best score of a[:i] with b[:j] ending at that cell, is the largest of the diagonal
    step H[i-1][j-1] + s(a[i-1], b[j-1]), the gap in a E[i][j] = max(H[i][j-1] - open - extend,
    E[i][j-1] - extend) and the gap in b F[i][j] = max(H[i-1][j] - open - extend, F[i-1][j] -
    extend); row 0 and column 0 are 0 (a leading overhang is free) and the alignment ends at the
    best cell of the last row or column (a trailing overhang is free). Ties: the diagonal before a
    gap in a before a gap in b, extending a gap before opening one, and the end at the last row's
    largest column, else the last column's largest row."""
    a, b = [int(x) for x in a], [int(x) for x in b]
    n, m = len(a), len(b)
    S = scoring.matrix.tolist()
    oe, ext = scoring.open + scoring.extend, scoring.extend
    NONE = -(1 << 30)
    H = [[0] * (m + 1) for _ in range(n + 1)]
    E = [[NONE] * (m + 1) for _ in range(n + 1)]
    F = [[NONE] * (m + 1) for _ in range(n + 1)]
    src = [[0] * (m + 1) for _ in range(n + 1)]       # 0 diagonal, 1 gap in a, 2 gap in b
    e_ext = [[False] * (m + 1) for _ in range(n + 1)]
    f_ext = [[False] * (m + 1) for _ in range(n + 1)]
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            e_ext[i][j] = E[i][j - 1] - ext >= H[i][j - 1] - oe
            E[i][j] = E[i][j - 1] - ext if e_ext[i][j] else H[i][j - 1] - oe
            f_ext[i][j] = F[i - 1][j] - ext >= H[i - 1][j] - oe
            F[i][j] = F[i - 1][j] - ext if f_ext[i][j] else H[i - 1][j] - oe
            d = H[i - 1][j - 1] + S[a[i - 1]][b[j - 1]]
            if d >= E[i][j] and d >= F[i][j]:
                H[i][j], src[i][j] = d, 0
            elif E[i][j] >= F[i][j]:
                H[i][j], src[i][j] = E[i][j], 1
            else:
                H[i][j], src[i][j] = F[i][j], 2
    end = (n, m)
    for j in range(m - 1, -1, -1):
        if H[n][j] > H[end[0]][end[1]]:
            end = (n, j)
    for i in range(n - 1, -1, -1):
        if H[i][m] > H[end[0]][end[1]]:
            end = (i, m)
    i, j = end
    state, pairs = "H", []
    while i > 0 and j > 0:
        if state == "H":
            if src[i][j] == 0:
                pairs.append((i - 1, j - 1))
                i, j = i - 1, j - 1
            else:
                state = "E" if src[i][j] == 1 else "F"
        elif state == "E":
            state = "E" if e_ext[i][j] else "H"
            j -= 1
        else:
            state = "F" if f_ext[i][j] else "H"
            i -= 1
    return H[end[0]][end[1]], pairs[::-1]


def rescore(a, b, pairs, scoring=BLOSUM62):
    """The score of an alignment given by its pairs: the matrix over the pairs, less the gaps
    between them; before the first pair and after the last, the overhangs cost nothing when one
    sequence has none, else the cheaper of the two as one gap (how the programme lays them out)."""
    S = scoring.matrix
    total = sum(int(S[a[i], b[j]]) for i, j in pairs)

    def gap(g):
        return scoring.open + g * scoring.extend if g > 0 else 0
    for (i0, j0), (i1, j1) in zip(pairs, pairs[1:]):
        total -= gap(i1 - i0 - 1) + gap(j1 - j0 - 1)
    if pairs:
        (i0, j0), (i1, j1) = pairs[0], pairs[-1]
        lead, trail = (i0, j0), (len(a) - 1 - i1, len(b) - 1 - j1)
        for x, y in (lead, trail):
            if x and y:
                total -= min(gap(x), gap(y))
    return total


# ----------------------------------------------------------------------------------------------
# The compiled aligner

LIBRARY_VARIABLE = "TORVEL_ALIGN_LIBRARY"
LIBRARY_DEFAULT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                               "build", "release", "kit", "native", "libtorvel_align.so")


class _Compiled:
    def __init__(self, lib):
        i32, i64, ptr = ctypes.c_int32, ctypes.c_int64, ctypes.c_void_p
        self.align = lib.torvel_align
        self.align.argtypes = [ptr, i32, i32, i32, ptr, i64, ptr, i64, ptr, ptr, ptr]
        self.align.restype = ctypes.c_int
        self.scores = lib.torvel_align_scores
        self.scores.argtypes = [ptr, i32, i32, i32, ptr, i64, ptr, ptr, i64, ptr]
        self.scores.restype = ctypes.c_int


@functools.lru_cache(maxsize=None)
def _load_library(path, required):
    """The compiled aligner at path, or None when it is not there (an error when required)."""
    try:
        return _Compiled(ctypes.CDLL(path))
    except (OSError, AttributeError) as e:                  # not there, not a library, or not this one
        if required:
            raise OSError(2, f"cannot load the sequence aligner library named by {LIBRARY_VARIABLE} ({e})", path)
        return None


def library():
    """The compiled aligner (libtorvel_align.so) or None: the file that TORVEL_ALIGN_LIBRARY names
    (empty: none), else build/release/kit/native/ of this source tree if it has been built."""
    path = os.environ.get(LIBRARY_VARIABLE)
    if path is None:
        return _load_library(LIBRARY_DEFAULT, False)
    return _load_library(path, True) if path else None


def _engine(engine):
    lib = library() if engine in ("auto", "compiled") else None
    if engine == "compiled" and lib is None:
        raise OSError(2, "the compiled sequence aligner is not built", LIBRARY_DEFAULT)
    return lib


def _check(status, what):
    if status == 2:
        raise MemoryError(f"{what}: out of memory")
    if status != 0:
        raise ValueError(f"{what}: invalid arguments (status {status})")


def align(a, b, scoring=BLOSUM62, engine="auto"):
    """The best alignment of one-letter sequences a and b (Alignment). engine: "compiled",
    "python" (the reference), or "auto" (compiled when the library is there)."""
    ca, cb = encode(a), encode(b)
    lib = _engine(engine)
    if lib is None:
        score, pairs = align_reference(ca, cb, scoring)
        return Alignment(score, pairs, a, b)
    ca, cb = np.ascontiguousarray(ca), np.ascontiguousarray(cb)
    out = np.empty(2 * max(1, min(len(ca), len(cb))), dtype=np.int64)
    score = ctypes.c_int32(0)
    count = ctypes.c_int64(0)
    _check(lib.align(scoring.matrix.ctypes.data, len(ALPHABET), scoring.open, scoring.extend,
                     ca.ctypes.data, len(ca), cb.ctypes.data, len(cb),
                     ctypes.addressof(score), out.ctypes.data, ctypes.addressof(count)), "sequence alignment")
    pairs = out[:2 * count.value].reshape(-1, 2)
    return Alignment(score.value, pairs, a, b)


# ----------------------------------------------------------------------------------------------
# Scores of one query against many sequences


def scores(query, codes, offsets, scoring=BLOSUM62, engine="auto"):
    """The best alignment score of query (one-letter) against each sequence k of a library held as
    one code array, sequence k being codes[offsets[k]:offsets[k + 1]]. engine: "compiled",
    "numpy", or "auto"."""
    q = np.ascontiguousarray(encode(query))
    codes = np.ascontiguousarray(codes, dtype=np.uint8)
    offsets = np.ascontiguousarray(offsets, dtype=np.int64)
    count = len(offsets) - 1
    lib = _engine(engine)
    if lib is None:
        return scores_numpy(q, codes, offsets, scoring)
    out = np.empty(max(count, 0), dtype=np.int32)
    if count <= 0:
        return out
    _check(lib.scores(scoring.matrix.ctypes.data, len(ALPHABET), scoring.open, scoring.extend,
                      q.ctypes.data, len(q), codes.ctypes.data if len(codes) else None, offsets.ctypes.data,
                      count, out.ctypes.data), "library alignment scores")
    return out


def scores_numpy(q, codes, offsets, scoring=BLOSUM62):
    """The library scores by rows of the query, every library sequence at once: each sequence gets
    a leading column of zeros (its free start), and a gap in the query is found by a running
    maximum within the sequence's own columns."""
    count = len(offsets) - 1
    if count <= 0:
        return np.zeros(0, dtype=np.int32)
    lengths = np.diff(offsets)
    width = lengths + 1
    start = np.concatenate([[0], np.cumsum(width)[:-1]])           # each sequence's zero column
    C = int(width.sum())
    seg = np.repeat(np.arange(count), width)
    col = np.ones(C, dtype=bool)
    col[start] = False
    residue = np.zeros(C, dtype=np.int64)
    residue[col] = codes[offsets[0]:offsets[-1]]
    last = start + lengths                                           # each sequence's last column
    oe, ext = scoring.open + scoring.extend, scoring.extend
    NONE = -(1 << 40)
    # A running maximum stays within a sequence when each sequence's values are lifted above all
    # earlier ones' (the values of one row span far less than the lift).
    lift = seg.astype(np.int64) << 42
    k_ext = np.arange(C, dtype=np.int64) * ext
    S = scoring.matrix.astype(np.int64)
    H = np.zeros(C, dtype=np.int64)
    F = np.full(C, NONE, dtype=np.int64)
    best = np.zeros(count, dtype=np.int64)        # the last column's best over the rows so far
    for i in range(len(q)):
        F = np.maximum(H - oe, F - ext)
        T = np.empty(C, dtype=np.int64)
        T[1:] = H[:-1] + S[q[i]][residue[1:]]
        T = np.maximum(T, F)
        T[start] = 0
        F[start] = NONE
        # E[c] = max over k < c in the sequence of T[k] - open - extend - (c - 1 - k) * extend
        run = np.maximum.accumulate(T + k_ext + lift)
        E = np.full(C, NONE, dtype=np.int64)
        E[1:] = run[:-1] - lift[1:] - oe - k_ext[:-1]
        E[start] = NONE
        H = np.maximum(T, E)
        best = np.maximum(best, H[last])
    best = np.maximum(best, np.maximum.reduceat(H, start))      # the last row
    return best.astype(np.int32)
