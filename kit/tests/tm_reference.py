"""The TM-score search as first written (superposition by singular value decomposition, one
pass per step): the reference the vectorised search in torvel_kit.geometry is held to."""

import numpy as np

from torvel_kit.geometry import _seeds, tm_d0


def _first_of_each(frame, cut):
    """Indices of the first search of each distinct (frame, pair set), in order."""
    key = np.concatenate([frame.astype("<i8").view(np.uint8).reshape(len(frame), 8),
                          np.packbits(cut, axis=1)], axis=1)
    key = np.ascontiguousarray(key).view(np.dtype((np.void, key.shape[1]))).ravel()
    _, first = np.unique(key, return_index=True)
    return np.sort(first)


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
        U, _, Vt = np.linalg.svd(H)
        V = Vt.transpose(0, 2, 1)
        flip = np.linalg.det(U) * np.linalg.det(V) < 0
        V[flip, :, 2] *= -1.0
        R = np.matmul(V, U.transpose(0, 2, 1))              # rotation of the frame onto ref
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
