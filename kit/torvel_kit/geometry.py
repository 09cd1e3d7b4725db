"""Geometry of C-alpha traces in float64, vectorised over many frames: least-squares superposition
(weighted Kabsch by singular value decomposition, exact), RMSD, radius of gyration, end-to-end
distance, TM-score and GDT-TS, and pairwise RMSD matrices."""

import math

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
    if P.shape[0] == 0:
        return np.zeros(0)
    R, t = kabsch(P, Q)
    diff = apply(R, t, P) - Q
    return np.sqrt((diff * diff).sum(axis=-1).mean(axis=-1))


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
    for _ in range(iterations):
        l2 = lam * lam
        p = (l2 + C2) * l2 + C1 * lam + C0
        dp = 4.0 * l2 * lam + 2.0 * C2 * lam + C1
        step = np.divide(p, dp, out=np.zeros_like(p), where=dp > 0)
        lam = lam - step
        if np.all(np.abs(step) <= 1e-15 * lam):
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


def _first_of_each(frame, cut):
    """Indices of the first search of each distinct (frame, pair set), in order."""
    key = np.concatenate([frame.astype("<i8").view(np.uint8).reshape(len(frame), 8),
                          np.packbits(cut, axis=1)], axis=1)
    key = np.ascontiguousarray(key).view(np.dtype((np.void, key.shape[1]))).ravel()
    _, first = np.unique(key, return_index=True)
    return np.sort(first)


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


def tm_gdt(model, ref, norm_length, stride=1, shortest=0, iterations=20, chunk=20000):
    """TM-score and GDT-TS of every frame of model (F, n, 3) against ref (n, 3), residue k paired
    with residue k, normalised by norm_length (the reference's residue count).

    The superposition that maximises the TM-score is searched from initial fragments of the
    paired residues (lengths n, n/2, n/4, ... 4, every start position when stride is 1), each
    extended by repeatedly superposing on the pairs closer than d0_search + 1 until the set no
    longer changes (at most `iterations` times). GDT-TS counts the pairs within 1, 2, 4 and 8
    Angstrom, each count the largest over every superposition tried. Returns (tm, gdt_ts)."""
    model = np.asarray(model, dtype=float)
    ref = np.asarray(ref, dtype=float)
    F, n = model.shape[0], model.shape[1]
    if F == 0 or n == 0:
        return np.zeros(F), np.zeros(F)
    d0 = tm_d0(norm_length)
    d0_search = min(max(d0, 4.5), 8.0)
    seeds = _seeds(n, stride, shortest)
    S = len(seeds)
    seed_mask = np.zeros((S, n), dtype=bool)
    for s, (start, L) in enumerate(seeds):
        seed_mask[s, start:start + L] = True
    best_tm = np.full(F, -1.0)
    best_gdt = np.zeros((F, 4), dtype=np.int64)
    cutoffs = np.array([1.0, 2.0, 4.0, 8.0])

    refT = np.ascontiguousarray(ref.T)                     # (3, n)
    modelT = np.ascontiguousarray(model.transpose(0, 2, 1))  # (F, 3, n)

    def score(PT, W, d):
        """Superposes each search's frame (PT: (B, 3, n)) on its pairs W (B, n) and scores all
        pairs: TM-score, GDT counts and the pairs closer than d (widened by 0.5 while fewer
        than 3, with n > 3)."""
        B = len(PT)
        sw = W.sum(axis=1)
        PW = PT * W[:, None, :]
        cp = PW.sum(axis=2) / sw[:, None]
        cq = (W @ ref) / sw[:, None]
        H = (PW.reshape(B * 3, n) @ ref).reshape(B, 3, 3) - sw[:, None, None] * cp[:, :, None] * cq[:, None, :]
        R = fit_rotations(H)                               # rotation of the frame onto ref
        t = cq - np.einsum("bij,bj->bi", R, cp)
        dist2 = np.zeros((B, n))
        for i in range(3):
            xi = R[:, i, 0, None] * PT[:, 0] + R[:, i, 1, None] * PT[:, 1] + R[:, i, 2, None] * PT[:, 2]
            xi += (t[:, i, None] - refT[i])
            dist2 += xi * xi
        dist = np.sqrt(dist2)
        tm = (1.0 / (1.0 + dist2 / (d0 * d0))).sum(axis=1) / norm_length
        g = np.stack([(dist <= c).sum(axis=1) for c in cutoffs], axis=1)
        dd = np.full(B, d, dtype=float)
        cut = dist < d
        if n > 3:
            few = np.flatnonzero(cut.sum(axis=1) < 3)
            while len(few):
                dd[few] += 0.5
                cut[few] = dist[few] < dd[few, None]
                few = few[cut[few].sum(axis=1) < 3]
        return tm, g, cut

    # every (frame, seed) pair is one search; searches are run a chunk of frames at a time. The
    # next step of a search depends only on its frame and its set of close pairs, so of searches
    # that reach the same set in the same frame one goes on; a search leaves once it converges.
    per_chunk = max(1, chunk // S)
    for f0 in range(0, F, per_chunk):
        f1 = min(F, f0 + per_chunk)
        frame = np.repeat(np.arange(f0, f1), S)
        P = modelT[frame]
        tm, g, cut = score(P, np.tile(seed_mask, (f1 - f0, 1)).astype(float), d0_search - 1.0)
        np.maximum.at(best_tm, frame, tm)
        np.maximum.at(best_gdt, frame, g)
        for it in range(iterations):
            keep = _first_of_each(frame, cut)
            frame, P, cut = frame[keep], P[keep], cut[keep]
            tm, g, newcut = score(P, cut.astype(float), d0_search + 1.0)
            np.maximum.at(best_tm, frame, tm)
            np.maximum.at(best_gdt, frame, g)
            moving = ~(newcut == cut).all(axis=1)
            frame, P, cut = frame[moving], P[moving], newcut[moving]
            if not len(frame):
                break
    gdt_ts = best_gdt.sum(axis=1) / (4.0 * norm_length)
    return best_tm, gdt_ts
