"""The energy fit: in.dd weights, and one scale per table where a table's depth is in question, set so
that near-native frames of every training chain lie below its decoys.

The energy of a frame is linear in its term columns (tools/term_table): E = sum over columns k of
c_k x_k with c_k = w_r(k) x s_t(k), the in.dd weight of the column times the scale of its table
(1 for columns without a scaled table). The fit works on logarithms relative to a base (the
weights the columns were evaluated with, the unscaled tables): w = w0 exp(a), s = exp(b).

Objective, per chain (every chain counts the same): the native set N (frames of the native
ensemble close to the native) and the decoys D; with mu the mean energy of N and sigma the spread of
the energies of D,

    loss = sum_d u_d softplus((mu - E_d) / sigma + margin u_d) / sum_d u_d

where u_d grows from 0 at `near` to 1 at `far` Angstrom CA-RMSD: a decoy counts by how far it is
from the native, and a far decoy must lie `margin` spreads above the native set. The loss does not
change when every weight is multiplied by one factor, so the sum of squares of a and b
(`regularisation`) holds the weights near the base; after the fit the weights are multiplied by the
factor that keeps the spread of the native sets' energies (normalised). The decoys of a chain
are a random subset (at most `max_decoys`) drawn with `seed`: a fit is a function of its data and
its seed.
"""
import numpy as np
from scipy.optimize import minimize
from scipy.special import expit

# Tables whose depth is fitted: the pair energies by class, the i,i+3 and i,i+4 helix and strand
# tables (the general tables keep scale 1: their weight scales them), the environment table (its
# weight also multiplies the 2.0 of residues off the table).
SCALED_TABLES = ("quasi3.comm:parallel", "quasi3.comm:perpendicular", "quasi3.comm:antiparallel",
                 "r14h.comm", "r14e.comm", "r15h.comm", "r15e.comm", "profile3.comm")
# Columns outside the fitted energy: the cooperativity (off in the examples, and quadratic in the
# i,i+4 scales) and the reference terms (they hold a run near a given structure).
FIXED_COLUMNS = ("cooperativity", "reference_distance", "reference_fit")


class Model:
    """Which parameter multiplies which column. columns: [(name, record, value, table)]; base:
    {(record, value): in.dd value the columns are combined with at a = 0}."""

    def __init__(self, columns, base):
        self.names = [c[0] for c in columns]
        self.used = [k for k, c in enumerate(columns) if c[0] not in FIXED_COLUMNS and base[(c[1], c[2])] != 0]
        self.weights = sorted({(columns[k][1], columns[k][2]) for k in self.used})
        self.scales = [t for t in SCALED_TABLES if any(columns[k][3] == t for k in self.used)]
        self.base = np.array([base[(columns[k][1], columns[k][2])] for k in self.used], dtype=float)
        self.base_weights = {r: float(base[r]) for r in self.weights}
        n = len(self.weights) + len(self.scales)
        self.P = np.zeros((len(self.used), n))  # column x parameter: 1 where the parameter multiplies it
        for i, k in enumerate(self.used):
            self.P[i, self.weights.index((columns[k][1], columns[k][2]))] = 1.0
            if columns[k][3] in self.scales:
                self.P[i, len(self.weights) + self.scales.index(columns[k][3])] = 1.0

    def size(self):
        return self.P.shape[1]

    def coefficients(self, theta):
        return self.base * np.exp(self.P @ theta)

    def values(self, theta):
        """({(record, value): in.dd weight}, {table: scale}) of parameters theta."""
        nw = len(self.weights)
        weights = {r: float(self.base_weights[r] * np.exp(theta[j])) for j, r in enumerate(self.weights)}
        scales = {t: float(np.exp(theta[nw + j])) for j, t in enumerate(self.scales)}
        return weights, scales


class Chain:
    """The fit's view of one chain: columns of its native set and of its decoys, decoy weights."""

    def __init__(self, XN, XD, u):
        self.XN, self.XD, self.u = XN, XD, u
        self.xN = XN.mean(0)
        self.xD = XD.mean(0)


def decoy_weight(rmsd, near, far):
    return np.clip((rmsd - near) / (far - near), 0.0, 1.0)


def chain_view(X, rmsd, native, used, near=3.0, far=8.0, max_decoys=1500, rng=None):
    """A Chain from a chain's table: X (frames x all columns), rmsd, native (mask of its native
    set); decoys are the frames beyond `near` Angstrom, at most max_decoys drawn with rng."""
    d = np.flatnonzero((rmsd > near) & ~native)
    if len(d) > max_decoys:
        d = np.sort(rng.choice(d, max_decoys, replace=False))
    return Chain(X[native][:, used], X[d][:, used], decoy_weight(rmsd[d], near, far))


def chain_loss(ch, c, margin):
    """Loss of one chain for coefficients c and its gradient with respect to c."""
    EN = ch.XN @ c
    ED = ch.XD @ c
    mu = EN.mean()
    dev = ED - ED.mean()
    sigma = np.sqrt((dev * dev).mean() + 1e-9)
    dsigma = (ch.XD - ch.xD).T @ dev / (len(ED) * sigma)
    z = (mu - ED) / sigma + margin * ch.u
    U = ch.u.sum()
    loss = (ch.u * np.logaddexp(0.0, z)).sum() / U
    g = ch.u * expit(z) / U
    grad = (g.sum() * ch.xN - g @ ch.XD) / sigma - (g @ (mu - ED)) / sigma ** 2 * dsigma
    return loss, grad


def objective(theta, model, chains, margin, regularisation):
    c = model.coefficients(theta)
    loss = 0.0
    gc = np.zeros_like(c)
    for ch in chains:
        l, g = chain_loss(ch, c, margin)
        loss += l / len(chains)
        gc += g / len(chains)
    loss += regularisation * (theta @ theta)
    grad = model.P.T @ (gc * c) + 2.0 * regularisation * theta
    return loss, grad


def fit(model, chains, margin=1.0, regularisation=0.01, bound=3.0):
    """theta minimising the objective, from theta = 0 (the base)."""
    theta0 = np.zeros(model.size())
    r = minimize(objective, theta0, args=(model, chains, margin, regularisation), jac=True, method="L-BFGS-B",
                 bounds=[(-bound, bound)] * model.size(), options={"maxiter": 2000, "ftol": 1e-12, "gtol": 1e-9})
    return r.x, r


def spread(model, theta, chains):
    """Median over chains of the spread of the native set's energies, for coefficients theta: the
    thermal fluctuation of the energy near the native at the cold end of the ladder."""
    c = model.coefficients(theta)
    return float(np.median([np.std(ch.XN @ c) for ch in chains]))


def normalised(model, theta, chains):
    """theta with the in.dd weights multiplied by one factor so that the median spread of the
    native sets' energies is that of the base: the cold slots' temperatures keep the meaning they
    had near the native. (Matching the spread of the decoys instead, which unfolded frames
    dominate, made the fitted energies two to three times steeper near the native: the cold slots
    froze and runs from the extended start stayed unfolded.)"""
    f = spread(model, np.zeros_like(theta), chains) / spread(model, theta, chains)
    t = theta.copy()
    t[:len(model.weights)] += np.log(f)
    return t
