"""What stands between the native and the false minima: per chain, the weighted term-by-term
difference between the lowest-energy decoy (CA-RMSD above `far`) and the mean of the native set,
and how the energy ranks the frames (Spearman correlation of energy and CA-RMSD, the share of far
decoys below the native set's mean)."""
import numpy as np
from scipy.stats import spearmanr


def chain_report(t, coefficients, used, native_rmsd=2.5, far=6.0, kinds=("extended", "native")):
    """For one chain's table t (terms.table arrays) and coefficients c over columns `used`:
    dict with the per-term weighted differences (decoy - native), the gap, rho and the share of far
    decoys below the native mean."""
    X = t["X"][:, used]
    E = X @ coefficients
    ens = t["kind"] == "ensemble"
    native = ens & (t["rmsd"] <= native_rmsd)
    if native.sum() < 10:
        native = np.zeros(len(E), bool)
        native[np.argsort(np.where(ens, t["rmsd"], np.inf))[:10]] = True
    run = np.isin(t["kind"], kinds)
    decoys = run & (t["rmsd"] > far)
    out = {"native_mean": float(E[native].mean()), "frames": int(run.sum())}
    if decoys.any():
        d = np.flatnonzero(decoys)[np.argmin(E[decoys])]
        out["decoy_rmsd"] = float(t["rmsd"][d])
        out["gap"] = float(E[d] - E[native].mean())
        out["terms"] = (X[d] - X[native].mean(0)) * coefficients
        out["below"] = float(np.mean(E[decoys] < E[native].mean()))
    if run.sum() > 2:
        out["rho"] = float(spearmanr(E[run], t["rmsd"][run]).correlation)
    return out


def table(tables, model, theta, names):
    """Rows (chain, L-independent) and the mean term differences over chains, as text."""
    c = model.coefficients(theta)
    used_names = [names[k] for k in model.used]
    lines = ["%-8s %7s %7s %6s %6s" % ("chain", "gap", "rmsd", "rho", "below")]
    sums = np.zeros(len(model.used))
    n = 0
    for ch in sorted(tables):
        r = chain_report(tables[ch], c, model.used)
        if "terms" not in r:
            continue
        sums += r["terms"]
        n += 1
        lines.append("%-8s %7.1f %7.2f %6.2f %6.2f" % (ch, r["gap"], r["decoy_rmsd"], r.get("rho", np.nan), r["below"]))
    lines.append("")
    lines.append("mean weighted difference, lowest-energy far decoy - native set (negative: the term favours "
                 "the decoy):")
    for name, v in sorted(zip(used_names, sums / max(n, 1)), key=lambda x: x[1]):
        lines.append("  %-20s %8.2f" % (name, v))
    return "\n".join(lines)
