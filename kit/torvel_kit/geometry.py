"""Geometry of C-alpha traces in float64, vectorised over many frames: least-squares superposition
(weighted Kabsch by singular value decomposition, exact), RMSD, radius of gyration, end-to-end
distance, TM-score and GDT-TS (searched by the compiled libtorvel_tm.so when it is built, else in
numpy), and pairwise RMSD matrices."""

import ctypes
import functools
import os

import numpy as np


def radius_of_gyration(xyz):
    """xyz (..., n, 3) -> (...,)"""
    c = xyz - xyz.mean(axis=-2, keepdims=True)
    return np.sqrt((c * c).sum(axis=-1).mean(axis=-1))


def end_to_end(xyz):
    return np.linalg.norm(xyz[..., -1, :] - xyz[..., 0, :], axis=-1)


def kabsch(P, Q, W=None):
    """Rotation R and translation t with R p + t closest to q in the (weighted) least-squares
    sense, for a batch: P (B, n, 3), Q (n, 3) or (B, n, 3), W (B, n) or None. Returns R (B, 3, 3)
    and t (B, 3); apply as P @ R^T + t."""
    P = np.asarray(P, dtype=float)
    Q = np.asarray(Q, dtype=float)
    B, n = P.shape[0], P.shape[1]
    if W is None:
        W = np.ones((B, n))
    sw = W.sum(axis=1)
    sw_safe = np.where(sw > 0, sw, 1.0)
    cp = np.einsum("bn,bni->bi", W, P) / sw_safe[:, None]
    if Q.ndim == 2:
        cq = (W @ Q) / sw_safe[:, None]
        H = np.matmul((P * W[:, :, None]).transpose(0, 2, 1), Q)
    else:
        cq = np.einsum("bn,bni->bi", W, Q) / sw_safe[:, None]
        H = np.einsum("bn,bni,bnj->bij", W, P, Q)
    H -= sw[:, None, None] * cp[:, :, None] * cq[:, None, :]
    U, _, Vt = np.linalg.svd(H)
    d = np.sign(np.linalg.det(np.matmul(U, Vt)))
    d[d == 0] = 1.0
    D = np.ones((B, 3))
    D[:, 2] = d
    R = np.matmul(Vt.transpose(0, 2, 1) * D[:, None, :], U.transpose(0, 2, 1))
    t = cq - np.einsum("bij,bj->bi", R, cp)
    return R, t


def apply(R, t, P):
    """P (B, n, 3) moved by the batch of transforms."""
    return np.matmul(P, R.transpose(0, 2, 1)) + t[:, None, :]


def rmsd(P, Q):
    """RMSD after optimal superposition of every frame of P (F, n, 3) on Q (n, 3)."""
    P = np.asarray(P, dtype=float)
    out = np.full(P.shape[0], np.nan)
    # A frame with a coordinate that is not a finite number (a field of asterisks in the file) has
    # no superposition: it gets NaN and the other frames are fitted as they would be alone.
    ok = np.isfinite(P).all(axis=(1, 2))
    if ok.any():
        Pk = P[ok]
        R, t = kabsch(Pk, Q)
        diff = apply(R, t, Pk) - Q
        out[ok] = np.sqrt((diff * diff).sum(axis=-1).mean(axis=-1))
    return out


def rmsf(X, rounds=3):
    """Per-residue fluctuation (Angstrom) of frames X (F, n, 3): every frame is superposed on the
    mean structure, which is then recomputed, a few rounds; returns (rmsf (n,), mean (n, 3))."""
    X = np.asarray(X, dtype=float)
    mean = X[0]
    Y = X
    for _ in range(rounds):
        R, t = kabsch(X, mean)
        Y = apply(R, t, X)
        mean = Y.mean(axis=0)
    return np.sqrt(((Y - mean) ** 2).sum(axis=-1).mean(axis=0)), mean


def _det4(K):
    """Determinants of a batch of 4x4 matrices (..., 4, 4), by products of 2x2 minors."""
    a = K
    s0 = a[..., 0, 0] * a[..., 1, 1] - a[..., 1, 0] * a[..., 0, 1]
    s1 = a[..., 0, 0] * a[..., 1, 2] - a[..., 1, 0] * a[..., 0, 2]
    s2 = a[..., 0, 0] * a[..., 1, 3] - a[..., 1, 0] * a[..., 0, 3]
    s3 = a[..., 0, 1] * a[..., 1, 2] - a[..., 1, 1] * a[..., 0, 2]
    s4 = a[..., 0, 1] * a[..., 1, 3] - a[..., 1, 1] * a[..., 0, 3]
    s5 = a[..., 0, 2] * a[..., 1, 3] - a[..., 1, 2] * a[..., 0, 3]
    c5 = a[..., 2, 2] * a[..., 3, 3] - a[..., 3, 2] * a[..., 2, 3]
    c4 = a[..., 2, 1] * a[..., 3, 3] - a[..., 3, 1] * a[..., 2, 3]
    c3 = a[..., 2, 1] * a[..., 3, 2] - a[..., 3, 1] * a[..., 2, 2]
    c2 = a[..., 2, 0] * a[..., 3, 3] - a[..., 3, 0] * a[..., 2, 3]
    c1 = a[..., 2, 0] * a[..., 3, 2] - a[..., 3, 0] * a[..., 2, 2]
    c0 = a[..., 2, 0] * a[..., 3, 1] - a[..., 3, 0] * a[..., 2, 1]
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0


def _key_matrix(M):
    """The symmetric 4x4 quaternion key matrices (..., 4, 4) of correlation matrices M (..., 3, 3):
    the largest eigenvalue is the optimal sum of M's paired products, its vector the rotation."""
    Sxx, Sxy, Sxz = M[..., 0, 0], M[..., 0, 1], M[..., 0, 2]
    Syx, Syy, Syz = M[..., 1, 0], M[..., 1, 1], M[..., 1, 2]
    Szx, Szy, Szz = M[..., 2, 0], M[..., 2, 1], M[..., 2, 2]
    K = np.empty(M.shape[:-2] + (4, 4))
    K[..., 0, 0] = Sxx + Syy + Szz
    K[..., 0, 1] = K[..., 1, 0] = Syz - Szy
    K[..., 0, 2] = K[..., 2, 0] = Szx - Sxz
    K[..., 0, 3] = K[..., 3, 0] = Sxy - Syx
    K[..., 1, 1] = Sxx - Syy - Szz
    K[..., 1, 2] = K[..., 2, 1] = Sxy + Syx
    K[..., 1, 3] = K[..., 3, 1] = Szx + Sxz
    K[..., 2, 2] = -Sxx + Syy - Szz
    K[..., 2, 3] = K[..., 3, 2] = Syz + Szy
    K[..., 3, 3] = -Sxx - Syy + Szz
    return K


def qcp_rmsd(M, G, n):
    """RMSD after optimal superposition from the correlation matrices M (..., 3, 3) of centred
    sets and the sums G = Ga + Gb of their squared coordinates, over n points: the largest root
    of the quaternion key matrix's characteristic polynomial, by Newton's method from G / 2."""
    K = _key_matrix(M)
    Sxx, Sxy, Sxz = M[..., 0, 0], M[..., 0, 1], M[..., 0, 2]
    Syx, Syy, Syz = M[..., 1, 0], M[..., 1, 1], M[..., 1, 2]
    Szx, Szy, Szz = M[..., 2, 0], M[..., 2, 1], M[..., 2, 2]
    C2 = -2.0 * (M * M).sum(axis=(-1, -2))
    C1 = -8.0 * (Sxx * (Syy * Szz - Syz * Szy) - Sxy * (Syx * Szz - Syz * Szx) + Sxz * (Syx * Szy - Syy * Szx))
    C0 = _det4(K)
    E0 = 0.5 * G
    lam = E0.copy()
    for _ in range(60):
        l2 = lam * lam
        p = (l2 + C2) * l2 + C1 * lam + C0
        dp = 4.0 * l2 * lam + 2.0 * C2 * lam + C1
        step = np.divide(p, dp, out=np.zeros_like(p), where=dp != 0)
        lam = lam - step
        if np.all(np.abs(step) <= 1e-11 * np.maximum(np.abs(lam), 1.0)):
            break
    return np.sqrt(np.maximum(2.0 * (E0 - lam) / n, 0.0))


def _det3(a, b, c, d, e, f, g, h, i):
    """Determinant of the 3x3 matrix of rows (a b c), (d e f), (g h i), elementwise over arrays."""
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)


def fit_rotations(H, iterations=50):
    """Rotations R (B, 3, 3) with R p closest to q in the least-squares sense, from the
    correlation matrices H = sum (p - cp)(q - cq)^T (B, 3, 3): the unit quaternion of the largest
    eigenvalue of the 4x4 key matrix, that eigenvalue found by Newton's method on its
    characteristic polynomial from above (sqrt(3)|H| bounds it), the vector from the adjugate."""
    Sxx, Sxy, Sxz = H[:, 0, 0], H[:, 0, 1], H[:, 0, 2]
    Syx, Syy, Syz = H[:, 1, 0], H[:, 1, 1], H[:, 1, 2]
    Szx, Szy, Szz = H[:, 2, 0], H[:, 2, 1], H[:, 2, 2]
    K = _key_matrix(H)
    h2 = (H * H).sum(axis=(1, 2))
    C2 = -2.0 * h2
    C1 = -8.0 * _det3(Sxx, Sxy, Sxz, Syx, Syy, Syz, Szx, Szy, Szz)
    C0 = _det4(K)
    lam = np.sqrt(3.0 * h2)
    active = np.arange(len(H))                              # roots still moving
    for _ in range(iterations):
        x, c2, c1 = lam[active], C2[active], C1[active]
        x2 = x * x
        p = (x2 + c2) * x2 + c1 * x + C0[active]
        dp = 4.0 * x2 * x + 2.0 * c2 * x + c1
        step = np.divide(p, dp, out=np.zeros_like(p), where=dp > 0)
        x -= step
        lam[active] = x
        active = active[np.abs(step) > 1e-15 * x]
        if not len(active):
            break
    A = K - lam[:, None, None] * np.eye(4)
    # A is singular: every column of its adjugate is a multiple of the eigenvector; the column with
    # the largest diagonal entry is the one least disturbed by rounding
    a = [[A[:, i, j] for j in range(4)] for i in range(4)]
    adj = np.empty_like(A)
    for r in range(4):
        rows = [x for x in range(4) if x != r]
        for c in range(r, 4):
            cols = [x for x in range(4) if x != c]
            m = [a[i][j] for i in rows for j in cols]
            adj[:, c, r] = adj[:, r, c] = (-1) ** (r + c) * _det3(*m)
    col = np.argmax(np.abs(np.diagonal(adj, axis1=1, axis2=2)), axis=1)
    v = adj[np.arange(len(A)), :, col]
    v /= np.linalg.norm(v, axis=1)[:, None]
    q0, qx, qy, qz = v.T
    R = np.empty((len(H), 3, 3))
    R[:, 0, 0] = q0*q0 + qx*qx - qy*qy - qz*qz
    R[:, 0, 1] = 2 * (qx*qy - q0*qz)
    R[:, 0, 2] = 2 * (qx*qz + q0*qy)
    R[:, 1, 0] = 2 * (qx*qy + q0*qz)
    R[:, 1, 1] = q0*q0 - qx*qx + qy*qy - qz*qz
    R[:, 1, 2] = 2 * (qy*qz - q0*qx)
    R[:, 2, 0] = 2 * (qx*qz - q0*qy)
    R[:, 2, 1] = 2 * (qy*qz + q0*qx)
    R[:, 2, 2] = q0*q0 - qx*qx - qy*qy + qz*qz
    return R


def pairwise_rmsd(X, block=128):
    """Matrix of RMSD after optimal superposition for every pair of frames X (F, n, 3), by the
    quaternion characteristic polynomial, vectorised over blocks of rows."""
    X = np.asarray(X, dtype=float)
    F, n = X.shape[0], X.shape[1]
    C = X - X.mean(axis=1, keepdims=True)
    G = (C * C).sum(axis=(1, 2))
    Ct = C.transpose(1, 0, 2).reshape(n, F * 3)           # (n, F*3)
    out = np.zeros((F, F))
    for a in range(0, F, block):
        A = C[a:a + block]
        b = len(A)
        # correlation matrices of block A against every frame, by one matrix product: (b, F, 3, 3)
        M = (A.transpose(0, 2, 1).reshape(b * 3, n) @ Ct).reshape(b, 3, F, 3).transpose(0, 2, 1, 3)
        out[a:a + b] = qcp_rmsd(M, G[a:a + b, None] + G[None, :], n)
    np.fill_diagonal(out, 0.0)
    return np.minimum(out, out.T) if F else out


def _set_keys(frame, cut):
    """One comparable key (bytes of the frame number and the packed set) per search."""
    key = np.concatenate([frame.astype("<i8").view(np.uint8).reshape(len(frame), 8),
                          np.packbits(cut, axis=1)], axis=1)
    return np.ascontiguousarray(key).view(np.dtype((np.void, key.shape[1]))).ravel()


def _not_yet_scored(frame, cut, scored):
    """Indices (in order) of the first search of each distinct (frame, pair set) that is not in
    the sorted keys `scored`, and the sorted keys with those sets added."""
    keys, first = np.unique(_set_keys(frame, cut), return_index=True)
    if len(scored):
        at = np.minimum(np.searchsorted(scored, keys), len(scored) - 1)
        new = scored[at] != keys
        keys, first = keys[new], first[new]
    return np.sort(first), np.sort(np.concatenate([scored, keys]), kind="stable")


def tm_d0(length):
    d0 = 1.24 * (length - 15) ** (1.0 / 3.0) - 1.8 if length > 15 else 0.5
    return max(d0, 0.5)


def _seeds(n_ali, stride, shortest=0):
    """Initial fragments (start, length) of the search: lengths n, n/2, n/4, ... down to 4 (and
    not below `shortest`), every start position (or every `stride`-th, plus the last)."""
    lmin = 4 if n_ali >= 4 else n_ali
    lengths = []
    for k in range(5):
        L = n_ali // (2 ** k)
        if L <= lmin:
            lengths.append(lmin)
            break
        lengths.append(L)
    else:
        lengths.append(lmin)
    seeds = []
    lengths = [L for L in lengths if L >= shortest] or lengths[:1]
    for L in lengths:
        last = n_ali - L
        starts = list(range(0, last + 1, max(1, stride)))
        if starts[-1] != last:
            starts.append(last)
        seeds.extend((s, L) for s in starts)
    return seeds


def _residue_terms(P, Q):
    """Per-residue terms of the frames P (F, n, 3) paired with Q (n, 3), both centred.

    moments (F, 16, n): 1, p, q and the products p_i q_j, whose sums over a set of pairs give the
    set's superposition. dist (F, 17, n): |p|^2 + |q|^2, 1, p, q and q_i p_j, whose combination
    with a superposition's coefficients (_distance_coefficients) is |R p + t - q|^2."""
    F, n = P.shape[0], P.shape[1]
    ones = np.ones((F, 1, n))
    Pt = P.transpose(0, 2, 1)
    Qt = np.broadcast_to(Q.T, (F, 3, n))
    pq = (Pt[:, :, None, :] * Qt[:, None, :, :]).reshape(F, 9, n)          # p_i q_j at 3 i + j
    qp = pq.reshape(F, 3, 3, n).transpose(0, 2, 1, 3).reshape(F, 9, n)      # q_i p_j at 3 i + j
    a = (Pt * Pt).sum(axis=1) + (Qt * Qt).sum(axis=1)
    moments = np.concatenate([ones, Pt, Qt, pq], axis=1)
    dist = np.concatenate([a[:, None, :], ones, Pt, Qt, qp], axis=1)
    return moments, dist


def _superpose(S):
    """Rotations R and translations t moving each set's frame residues onto the reference's, from
    the sets' moments S (B, 16)."""
    sw = S[:, 0]
    cp = S[:, 1:4] / sw[:, None]
    cq = S[:, 4:7] / sw[:, None]
    H = S[:, 7:16].reshape(-1, 3, 3) - sw[:, None, None] * cp[:, :, None] * cq[:, None, :]
    R = fit_rotations(H)
    t = cq - np.einsum("bij,bj->bi", R, cp)
    return R, t


def _distance_coefficients(R, t):
    """Coefficients (B, 17) of the terms of _residue_terms: |R p + t - q|^2 = |p|^2 + |q|^2 + |t|^2
    + 2 (R^T t).p - 2 t.q - 2 sum_ij R_ij q_i p_j."""
    B = len(R)
    C = np.empty((B, 17))
    C[:, 0] = 1.0
    C[:, 1] = (t * t).sum(axis=1)
    C[:, 2:5] = 2.0 * np.einsum("bij,bi->bj", R, t)
    C[:, 5:8] = -2.0 * t
    C[:, 8:17] = -2.0 * R.reshape(B, 9)
    return C


def _count(mask):
    """Number of True per row of mask (B, n)."""
    wide = np.uint16 if mask.shape[1] < 65535 else np.int64
    return np.add.reduce(mask.view(np.uint8), axis=1, dtype=wide)


def _per_frame(frame, fn):
    """Calls fn(f, lo, hi) for each run lo:hi of equal frame numbers (searches sorted by frame)."""
    edges = np.flatnonzero(np.diff(frame)) + 1
    lo = np.concatenate([[0], edges])
    hi = np.concatenate([edges, [len(frame)]])
    for a, b in zip(lo, hi):
        fn(frame[a], a, b)
    return lo


LIBRARY_VARIABLE = "TORVEL_TM_LIBRARY"
LIBRARY_DEFAULT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                               "build", "release", "kit", "native", "libtorvel_tm.so")


@functools.lru_cache(maxsize=None)
def _load_library(path, required):
    """The compiled TM-score search at path, or None when it is not there (an error when required)."""
    try:
        f = ctypes.CDLL(path).torvel_tm_gdt
    except (OSError, AttributeError) as e:                 # not there, not a library, or not this one
        if required:
            raise OSError(2, f"cannot load the TM-score search library named by {LIBRARY_VARIABLE} ({e})", path)
        return None
    i64, ptr = ctypes.c_int64, ctypes.c_void_p
    f.argtypes = [ptr, i64, i64, ptr, ctypes.c_double, ptr, ptr, i64, i64, ptr, ptr]
    f.restype = ctypes.c_int
    return f


def tm_library():
    """The compiled TM-score search (libtorvel_tm.so) or None: the file that TORVEL_TM_LIBRARY
    names (empty: none, the numpy search), else build/release/kit/native/ of this source tree if
    it has been built."""
    path = os.environ.get(LIBRARY_VARIABLE)
    if path is None:
        return _load_library(LIBRARY_DEFAULT, False)
    return _load_library(path, True) if path else None


def tm_gdt(model, ref, norm_length, stride=1, shortest=0, iterations=20, engine="auto"):
    """TM-score and GDT-TS of every frame of model (F, n, 3) against ref (n, 3), residue k paired
    with residue k, normalised by norm_length (the reference's residue count); see tm_gdt_numpy.
    engine: "compiled" (libtorvel_tm.so, see tm_library), "numpy", or "auto" (compiled when the
    library is there); both give the same results. A frame with a coordinate that is not a finite
    number scores NaN (every frame if the reference has one)."""
    lib = tm_library() if engine in ("auto", "compiled") else None
    if engine == "compiled" and lib is None:
        raise OSError(2, "the compiled TM-score search is not built", LIBRARY_DEFAULT)
    if lib is None:
        model = np.asarray(model, dtype=float)
        finite = np.isfinite(model).all(axis=(1, 2)) & np.isfinite(ref).all()
        if finite.all():
            return tm_gdt_numpy(model, ref, norm_length, stride, shortest, iterations)
        # no distance of such a frame is a number: its set of close pairs would never grow to 3
        tm, gdt = np.full(len(model), np.nan), np.full(len(model), np.nan)
        tm[finite], gdt[finite] = tm_gdt_numpy(model[finite], ref, norm_length, stride, shortest, iterations)
        return tm, gdt
    model = np.ascontiguousarray(model, dtype=float)
    ref = np.ascontiguousarray(ref, dtype=float)
    if model.ndim != 3 or model.shape[2] != 3 or ref.shape != (model.shape[1], 3):
        raise ValueError(f"TM-score search: frames {model.shape} and reference {ref.shape} do not pair")
    F, n = model.shape[0], model.shape[1]
    if F == 0 or n == 0:
        return np.zeros(F), np.zeros(F)
    seeds = np.array(_seeds(n, stride, shortest), dtype=np.int64)
    start = np.ascontiguousarray(seeds[:, 0])
    length = np.ascontiguousarray(seeds[:, 1])
    tm = np.empty(F)
    gdt = np.empty(F)
    status = lib(model.ctypes.data, F, n, ref.ctypes.data, float(norm_length), start.ctypes.data,
                 length.ctypes.data, len(seeds), iterations, tm.ctypes.data, gdt.ctypes.data)
    if status == 2:
        raise MemoryError("TM-score search: out of memory")
    if status != 0:
        raise ValueError(f"TM-score search: invalid arguments (status {status})")
    return tm, gdt


def tm_gdt_numpy(model, ref, norm_length, stride=1, shortest=0, iterations=20, frames_per_chunk=32):
    """TM-score and GDT-TS of every frame of model (F, n, 3) against ref (n, 3), residue k paired
    with residue k, normalised by norm_length (the reference's residue count).

    The superposition that maximises the TM-score is searched from initial fragments of the
    paired residues (lengths n, n/2, n/4, ... 4, every start position when stride is 1), each
    extended by repeatedly superposing on the pairs closer than d0_search + 1 until the set no
    longer changes (at most `iterations` times). GDT-TS counts the pairs within 1, 2, 4 and 8
    Angstrom, each count the largest over every superposition tried. Returns (tm, gdt_ts).

    Every search of a chunk of frames runs at once. A set's superposition comes from sums of
    per-residue moments (prefix sums for the contiguous fragments), its rotation from the
    quaternion key matrix, and the squared distances of all pairs from one product of the
    superposition's coefficients with per-residue terms per frame."""
    model = np.asarray(model, dtype=float)
    ref = np.asarray(ref, dtype=float)
    F, n = model.shape[0], model.shape[1]
    if F == 0 or n == 0:
        return np.zeros(F), np.zeros(F)
    d0 = tm_d0(norm_length)
    d0_search = min(max(d0, 4.5), 8.0)
    seeds = np.array(_seeds(n, stride, shortest))
    S = len(seeds)
    best_tm = np.full(F, -1.0)
    best_gdt = np.zeros((F, 4), dtype=np.int64)
    cut2 = np.array([1.0, 2.0, 4.0, 8.0]) ** 2
    # a translation of either structure changes no superposition's distances
    P = model - model.mean(axis=1, keepdims=True)
    Q = ref - ref.mean(axis=0)

    def score(frame, moments, dterms, d, f0):
        """Superposes each search's frame on its set (moments (B, 16)) and scores all pairs:
        TM-score, GDT counts and the pairs closer than d (widened by 0.5 while fewer than 3,
        with n > 3); records the frames' best scores."""
        R, t = _superpose(moments)
        C = _distance_coefficients(R, t)
        d2 = np.empty((len(frame), n))
        lo = _per_frame(frame, lambda f, a, b: np.einsum("bj,jk->bk", C[a:b], dterms[f], out=d2[a:b]))
        term = np.multiply(d2, 1.0 / (d0 * d0))            # 1 / (1 + (d / d0)^2), in place
        term += 1.0
        tm = np.reciprocal(term, out=term).sum(axis=1) / norm_length
        g = np.stack([_count(d2 <= c) for c in cut2], axis=1)
        fr = frame[lo] + f0
        best_tm[fr] = np.maximum(best_tm[fr], np.maximum.reduceat(tm, lo))
        best_gdt[fr] = np.maximum(best_gdt[fr], np.maximum.reduceat(g, lo, axis=0))
        dd = np.full(len(frame), d, dtype=float)
        cut = d2 < d * d
        if n > 3:
            few = np.flatnonzero(_count(cut) < 3)
            while len(few):
                dd[few] += 0.5
                cut[few] = d2[few] < (dd[few] ** 2)[:, None]
                few = few[_count(cut[few]) < 3]
        return cut

    def set_moments(frame, cut, mterms):
        """Moments (B, 16) of each search's set: sums of its frame's per-residue moments."""
        M = np.empty((len(frame), 16))
        W = cut.astype(float)
        _per_frame(frame, lambda f, a, b: np.einsum("bk,jk->bj", W[a:b], mterms[f], out=M[a:b]))
        return M

    # every (frame, seed) pair is one search. The next step of a search depends only on its frame
    # and its set of close pairs: a search that reaches a set already scored in its frame (by any
    # search, at this step or an earlier one) would only repeat superpositions already tried and
    # leaves, as does a search that converges; of searches reaching the same new set one goes on.
    for f0 in range(0, F, frames_per_chunk):
        f1 = min(F, f0 + frames_per_chunk)
        mterms, dterms = _residue_terms(P[f0:f1], Q)
        prefix = np.concatenate([np.zeros((f1 - f0, 16, 1)), np.cumsum(mterms, axis=2)], axis=2)
        seed_moments = prefix[:, :, seeds[:, 0] + seeds[:, 1]] - prefix[:, :, seeds[:, 0]]   # (f, 16, S)
        frame = np.repeat(np.arange(f1 - f0), S)
        cut = score(frame, seed_moments.transpose(0, 2, 1).reshape(-1, 16), dterms, d0_search - 1.0, f0)
        scored = np.empty(0, dtype=_set_keys(frame[:1], cut[:1]).dtype)
        for it in range(iterations):
            keep, scored = _not_yet_scored(frame, cut, scored)
            # with at most 3 pairs the set is not widened and may be empty: nothing to superpose on
            keep = keep[cut[keep].any(axis=1)]
            frame, cut = frame[keep], cut[keep]
            if not len(frame):
                break
            newcut = score(frame, set_moments(frame, cut, mterms), dterms, d0_search + 1.0, f0)
            moving = ~(newcut == cut).all(axis=1)
            frame, cut = frame[moving], newcut[moving]
            if not len(frame):
                break
    gdt_ts = best_gdt.sum(axis=1) / (4.0 * norm_length)
    return best_tm, gdt_ts
