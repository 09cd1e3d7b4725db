"""What stands between the native and the false minima: per chain of a benchmark campaign, the
lattice native against the cold frames of the runs from the extended start, term by term under an
energy of the fit."""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import fit  # noqa: E402
import terms  # noqa: E402


def theta_of(model, indd, scales_file=None):
    """The fit's parameters of an energy: its in.dd weights and (when given) its table scales."""
    with open(indd) as f:
        records = [ln.split("!")[0].split() for ln in f.read().split("\n")]
    scales = {}
    if scales_file and os.path.exists(scales_file):
        with open(scales_file) as f:
            for ln in f:
                w = ln.split()
                if len(w) == 2 and not ln.startswith("#"):
                    scales[w[0]] = float(w[1])
    th = [np.log(float(records[r - 1][v - 1]) / model.base_weights[(r, v)]) for r, v in model.weights]
    th += [np.log(scales.get(t, 1.0)) for t in model.scales]
    return np.array(th)


def false_minima(build, campaign, evaltables, evalindd, model, theta, names, work):
    """Per chain of a benchmark campaign (bench/fold_bench.py): the lattice native (the native-start
    run's starting structure) against the coldest slot's lowest-energy frame of every run from the
    extended start, term by term under the energy theta. Returns text."""
    import subprocess
    from torvel_kit.batch import tasks as batch_tasks
    c = model.coefficients(theta)
    rows = []
    sums = np.zeros(len(model.used))
    os.makedirs(work, exist_ok=True)
    tasks = batch_tasks.read_table(campaign)
    chains = sorted({t.name.rsplit("-", 2)[0] for t in tasks})
    for ch in chains:
        base = os.path.join(campaign, "base", ch + "-native")
        ev = os.path.join(work, ch)
        terms.eval_dir(base, evaltables, evalindd, ev)
        trajs = [os.path.join(t.directory, "trajs1") for t in tasks if t.name.startswith(ch + "-extended-")]
        out = os.path.join(work, ch + ".tsv")
        subprocess.run([os.path.join(build, "tools", "term_table"), ev, "--start"] + trajs + ["-o", out], check=True)
        X = np.loadtxt(out, delimiter="\t", skiprows=1, usecols=range(6, 6 + len(names)), ndmin=2)[:, model.used]
        E = X @ c
        nat = X[0]  # the start row
        # the lowest-energy cold frame of each run, then the run whose frame is the median of those
        lows = []
        with open(out) as f:
            trajcol = [ln.split("\t")[0] for ln in f.read().split("\n")[1:] if ln]
        for tr in trajs:
            idx = [i for i, t in enumerate(trajcol) if t == tr]
            lows.append(idx[int(np.argmin(E[idx]))])
        d = sorted(lows, key=lambda i: E[i])[len(lows) // 2]
        diff = (X[d] - nat) * c
        sums += diff
        rows.append((ch, float(nat @ c), float(E[d]), diff))
    lines = ["| chain | lattice native | cold frame from the extended start (median run) | gap |", "|---|---|---|---|"]
    for ch, en, ed, _ in rows:
        lines.append("| %s | %.1f | %.1f | %.1f |" % (ch, en, ed, ed - en))
    lines.append("")
    lines.append("| term | mean weighted difference, cold frame - lattice native |")
    lines.append("|---|---|")
    used_names = [names[k] for k in model.used]
    for name, v in sorted(zip(used_names, sums / max(len(rows), 1)), key=lambda x: x[1]):
        lines.append("| %s | %.1f |" % (name, v))
    return "\n".join(lines) + "\n"


def main():
    import argparse
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--campaign", required=True, help="a benchmark campaign directory (bench/fold_bench.py --out)")
    p.add_argument("--indd", required=True, help="the in.dd of the energy")
    p.add_argument("--scales", help="its table scales (data/table_scales.txt layout)")
    p.add_argument("--tables", required=True, help="the unscaled tables the columns are evaluated on")
    p.add_argument("--work", required=True)
    args = p.parse_args()
    import rebuild
    cols = terms.columns(args.build)
    model = fit.Model(cols, rebuild.BASE_WEIGHTS)
    theta = theta_of(model, args.indd, args.scales)
    print(false_minima(args.build, args.campaign, args.tables, args.indd, model, theta, [c[0] for c in cols],
                       args.work))
    return 0


if __name__ == "__main__":
    sys.exit(main())
