#!/usr/bin/python3
"""Learns the secondary-structure predictor of torvel-kit (torvel_kit.sspred) from the structure set
and writes it (default kit/torvel_kit/data/sspred.npz); prints the three-state accuracy (Q3) on the
validation and test chains.

Split by chain (structure_set.split): the holdout list's chains and every tenth chain are test
chains, another tenth validation chains, and no training chain shares 30 % of the 3-mers of a test
or validation chain. Three states from DSSP: H, G, I helix; E, B strand; the rest coil.

Both stages are trained by minibatch Adam on the cross-entropy, from a fixed random seed and in a
fixed order, on one thread, so the same set gives the same model; each stage keeps the epoch with
the best validation Q3. Stage 2 learns from stage 1's probabilities on the training chains.

    kit/training/train_sspred.py [--set data/structures.tsv.xz] [--holdout kit/training/holdout.txt] [-o FILE]
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import sys  # noqa: E402

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

import structure_set  # noqa: E402
from torvel_kit import sspred  # noqa: E402

SEED = 20240
HIDDEN1, HIDDEN2 = 96, 24
EPOCHS1, EPOCHS2 = 24, 10
BATCH = 256
RATE = 1e-3
L2 = 1e-5


def targets(chain):
    return np.array(["HEC".index(s) for s in chain.ss3])


def stage_data(chains, features):
    X = np.concatenate([features(c) for c in chains])
    y = np.concatenate([targets(c) for c in chains])
    return X, y


def init(rng, n_in, n_hidden):
    return {"W1": rng.normal(0, 1 / np.sqrt(n_in), (n_in, n_hidden)), "b1": np.zeros(n_hidden),
            "W2": rng.normal(0, 1 / np.sqrt(n_hidden), (n_hidden, 3)), "b2": np.zeros(3)}


def grads(w, X, y):
    H = np.tanh(X @ w["W1"] + w["b1"])
    P = sspred.softmax(H @ w["W2"] + w["b2"])
    D = P.copy()
    D[np.arange(len(y)), y] -= 1
    D /= len(y)
    g = {"W2": H.T @ D + L2 * w["W2"], "b2": D.sum(0)}
    DH = (D @ w["W2"].T) * (1 - H * H)
    g["W1"] = X.T @ DH + L2 * w["W1"]
    g["b1"] = DH.sum(0)
    return g


def q3(w, X, y):
    return float((sspred.layer_forward(X, w).argmax(1) == y).mean())


def train(rng, X, y, Xv, yv, n_hidden, epochs, label):
    w = init(rng, X.shape[1], n_hidden)
    m = {k: np.zeros_like(v) for k, v in w.items()}
    v2 = {k: np.zeros_like(v) for k, v in w.items()}
    best, best_w, t = -1.0, None, 0
    for epoch in range(1, epochs + 1):
        order = rng.permutation(len(y))
        for s in range(0, len(y), BATCH):
            b = order[s:s + BATCH]
            g = grads(w, X[b].astype(np.float64), y[b])
            t += 1
            for k in w:
                m[k] = 0.9 * m[k] + 0.1 * g[k]
                v2[k] = 0.999 * v2[k] + 0.001 * g[k] ** 2
                w[k] -= RATE * (m[k] / (1 - 0.9 ** t)) / (np.sqrt(v2[k] / (1 - 0.999 ** t)) + 1e-8)
        acc = q3(w, Xv, yv)
        print(f"{label} epoch {epoch:2d}: validation Q3 {acc:.4f}", file=sys.stderr, flush=True)
        if acc > best:
            best, best_w = acc, {k: v.copy() for k, v in w.items()}
    return best_w, best


def evaluate(predictor, chains):
    """Q3 over all residues of the chains, and the mean of the per-chain Q3."""
    hit, n, per = 0, 0, []
    for c in chains:
        ss = "".join(sspred.STATES[k] for k in predictor.probabilities(c.sequence).argmax(1))
        ok = sum(a == b for a, b in zip(ss, c.ss3))
        hit += ok
        n += len(ss)
        per.append(ok / len(ss))
    return hit / n, float(np.mean(per))


def main():
    args = structure_set.training_arguments(__doc__, sspred.MODEL_PATH)
    train_c, val_c, test_c = structure_set.split_chains(args.set, args.holdout)
    rng = np.random.default_rng(SEED)

    f1 = lambda c: sspred.stage1_features(sspred.encode(c.sequence))  # noqa: E731
    X, y = stage_data(train_c, f1)
    Xv, yv = stage_data(val_c, f1)
    s1, acc1 = train(rng, X, y, Xv, yv, HIDDEN1, EPOCHS1, "stage 1")

    f2 = lambda c: sspred.stage2_features(sspred.layer_forward(f1(c), s1))  # noqa: E731
    X, y = stage_data(train_c, f2)
    Xv, yv = stage_data(val_c, f2)
    s2, acc2 = train(rng, X, y, Xv, yv, HIDDEN2, EPOCHS2, "stage 2")

    model = sspred.Predictor(s1, s2)
    test_q3, test_chain_q3 = evaluate(model, test_c)
    meta = (f"trained on {len(train_c)} chains of {os.path.basename(args.set)}, holdout list "
            f"{os.path.basename(args.holdout)}; validation Q3 stage 1 {acc1:.4f}, stage 2 {acc2:.4f}; "
            f"test Q3 {test_q3:.4f} over {sum(len(c.names) for c in test_c)} residues of {len(test_c)} chains "
            f"(mean per chain {test_chain_q3:.4f})")
    print(meta)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    model.save(args.out, meta, [c.id for c in test_c])


if __name__ == "__main__":
    main()
