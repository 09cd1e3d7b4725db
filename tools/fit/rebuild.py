#!/usr/bin/python3
"""Rebuilds the examples' energy from a clone: the tables counted on data/structures.tsv.xz without
the held-out chains (data/holdout.txt), decoy campaigns on the training chains (data/training.txt),
the fit of the in.dd weights and table scales, and the shipped tables and in.dd.

Iteration 0 runs, for every training and validation chain, a native ensemble and runs from the
native and from the extended start with the unscaled tables and the base weights. Every iteration
then: the frames of all campaigns so far are evaluated term by term on the unscaled tables; the fit
(tools/fit/fit.py) is made for each candidate setting and the candidate whose energy ranks the
validation chains' frames best (the fit's own loss on them) is taken; the validation chains are
folded with it from both starts (bench/fold_bench.py, 2 seeds) and scored (the mean TM-score of the
coldest slot's lowest-energy frame); the next campaign runs the training and validation chains with
the new energy, whose false minima become decoys. The iterations stop after --iterations fits or
when --patience fits in a row have not improved on the energy chosen so far. A fitted energy
replaces the chosen one only when its gain is beyond the spread of the seeds: the 95 % bootstrap
interval of the mean gain in TM-score, run by run (same chain, start and seed), lies above zero.
The chosen energy is written: data/table_scales.txt, tools/fitted_weights.h, the tables and in.dd of
examples/villin and examples/il2, and data/energy/fit.json (the fit's record).

Everything runs under nice -n 19 with --jobs torvel processes; an interrupted rebuild resumes from
what build/energy holds. Not part of the test run.

  scripts/rebuild-energy.sh [--jobs 2] [--iterations 3] [--work build/energy]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "bench"))
import campaign  # noqa: E402
import fit  # noqa: E402
import fold_bench  # noqa: E402
import setdata  # noqa: E402
import terms  # noqa: E402
from torvel_kit.writer import rewrite_in_dd  # noqa: E402

SET = os.path.join(ROOT, "data", "structures.tsv.xz")
HOLDOUT = os.path.join(ROOT, "data", "holdout.txt")
TRAINING = os.path.join(ROOT, "data", "training.txt")
SCALES = os.path.join(ROOT, "data", "table_scales.txt")
WEIGHTS_HEADER = os.path.join(ROOT, "tools", "fitted_weights.h")
RECORD = os.path.join(ROOT, "data", "energy")

# The weights the fit starts from and is held near: the examples' in.dd before the fit
# (cooperativity off, contact number weighted 1, every other weight 1, contact order 0.5).
BASE_WEIGHTS = {(8, 1): 1.0, (9, 1): 1.0, (10, 1): 1.0, (10, 2): 1.0, (10, 3): 0.0, (10, 4): 1.0, (11, 1): 1.0,
                (11, 2): 1.0, (12, 2): 1.0, (12, 3): 1.0, (12, 4): 1.0, (12, 5): 1.0, (13, 1): 1.0, (13, 2): 1.0,
                (13, 3): 1.0, (14, 1): 1.0, (14, 2): 0.5, (14, 3): 1.0, (15, 1): 1.0, (19, 2): 0.0, (19, 4): 0.0}
# Fit settings tried each iteration, chosen on the validation chains' frames.
CANDIDATES = [{"margin": 1.0, "regularisation": r} for r in (0.001, 0.003, 0.01, 0.03)]
# Frames of a chain's native set: native-ensemble frames within this CA-RMSD of the native.
NATIVE_RMSD = 2.5


def log(msg):
    print(time.strftime("%H:%M:%S"), msg, flush=True)


def sh(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build_programs(build, jobs):
    sh(["nice", "-n", "19", "cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
        "-DTORVEL_WERROR=ON"], stdout=subprocess.DEVNULL)
    sh(["nice", "-n", "19", "cmake", "--build", build, "-j", str(jobs), "--target", "torvel", "make_tables",
        "term_table", "torvel_tm"], stdout=subprocess.DEVNULL)


def make_tables(build, out, scales=None):
    if os.path.exists(os.path.join(out, "quasi3.comm")):
        return
    tmp = out + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    cmd = ["nice", "-n", "19", os.path.join(build, "tools", "make_tables"), "--from-structures", SET, HOLDOUT, tmp]
    if scales:
        cmd += ["--scales", scales]
    sh(cmd, stderr=subprocess.DEVNULL)
    os.replace(tmp, out)


def write_scales(path, scales, note):
    with open(path + ".tmp", "w") as f:
        f.write("# Depth of the energy tables: make_tables --from-structures multiplies the energies of each\n"
                "# table by its scale (1 when not named). %s\n" % note)
        for t in sorted(scales):
            f.write("%-28s %.4f\n" % (t, scales[t]))
    os.replace(path + ".tmp", path)


def write_indd(base_indd, weights, path):
    with open(base_indd) as f:
        text = f.read()
    changes = {k: "%.4g" % v if v != 0 else "0.0" for k, v in weights.items()}
    changes = {k: (v if any(c in v for c in ".e") else v + ".0") for k, v in changes.items()}
    with open(path, "w") as f:
        f.write(rewrite_in_dd(text, changes, base_indd))


def chains_with_role(path, role):
    return [c for c, r in setdata.read_roles(path).items() if r == role]


def energy_of(work, k):
    """(tables directory, in.dd) of the energy of iteration k (0: unscaled tables, base weights)."""
    d = os.path.join(work, "energy%d" % k)
    return os.path.join(d, "tables"), os.path.join(d, "in.dd")


def run_campaign(args, k, chains, kinds):
    """Prepares (once) and runs or resumes campaign k with energy k; returns its wall seconds."""
    top = os.path.join(args.work, "iter%d" % k)
    tables, indd = energy_of(args.work, k)
    if not os.path.exists(os.path.join(top, "tasks.tsv")):
        campaign.prepare(args.build, os.path.join(args.work, "chains.tsv"), [(c, kind) for c in chains for kind in kinds],
                         tables, indd, top)
    t0 = time.monotonic()
    campaign.run(top, args.jobs, os.path.join(args.build, "torvel", "torvel"))
    return time.monotonic() - t0


def evaluate(args, k, chains):
    """Term tables of every chain's frames of campaign k on the unscaled tables: {chain: arrays}. A
    chain whose tasks have not all finished is left out (and its table not kept)."""
    top = os.path.join(args.work, "iter%d" % k)
    out = {}
    tasks = campaign.task_dirs(top)
    base_tables, base_indd = energy_of(args.work, 0)
    for c in chains:
        path = os.path.join(top, "terms", c + ".npz")
        if not os.path.exists(path):
            mine = [(name[len(c) + 1:].split("-")[0], d) for name, d in tasks if name.startswith(c + "-")]
            if not mine or not all(campaign.finished(d) for _, d in mine):
                log("%s: campaign %d has not finished its runs; left out" % (c, k))
                continue
            ev = os.path.join(top, "eval", c)
            native_base = os.path.join(args.work, "iter0", "base", "%s-native" % c)
            terms.eval_dir(native_base, base_tables, base_indd, ev)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            terms.table(args.build, ev, mine, path)
        out[c] = dict(np.load(path))
    return out


def views(model, tables, seed):
    """Fit views of chains: native set = native-ensemble frames within NATIVE_RMSD (at least the 10
    closest ensemble frames)."""
    rng = np.random.default_rng(seed)
    out = []
    for c in sorted(tables):
        t = tables[c]
        ens = t["kind"] == "ensemble"
        native = ens & (t["rmsd"] <= NATIVE_RMSD)
        if native.sum() < 10:
            order = np.argsort(np.where(ens, t["rmsd"], np.inf))[:10]
            native = np.zeros(len(ens), bool)
            native[order] = True
        out.append(fit.chain_view(t["X"], t["rmsd"], native, model.used, rng=rng))
    return out


def merged(per_iteration):
    """Tables of each chain over the iterations, concatenated."""
    out = {}
    for tables in per_iteration:
        for c, t in tables.items():
            if c in out:
                out[c] = {k: np.concatenate([out[c][k], t[k]]) if k != "names" else t[k] for k in t}
            else:
                out[c] = dict(t)
    return out


def validate(args, k, validation):
    """Folds the validation chains with energy k (both starts, 2 seeds): (score, rows); the score is
    the mean TM-score of the coldest slot's lowest-energy frame over the runs (higher is better)."""
    tables, indd = energy_of(args.work, k)
    rows = fold_bench.benchmark(args.build, os.path.join(args.work, "chains.tsv"), tables, indd,
                                ["set:" + c for c in validation], ["native", "extended"], 2,
                                os.path.join(args.work, "validation%d" % k), args.jobs)
    return float(np.mean([r["cold_tm"] for r in rows])), rows


def paired_gain(rows, best_rows, seed=1, draws=5000):
    """The mean gain in the cold frame's TM-score of rows over best_rows, run by run (the same chain,
    start and seed), with the 2.5 and 97.5 percentiles of its bootstrap over the runs."""
    before = {(r["target"], r["start"], r["seed"]): r["cold_tm"] for r in best_rows}
    d = np.array([r["cold_tm"] - before[(r["target"], r["start"], r["seed"])] for r in rows
                  if (r["target"], r["start"], r["seed"]) in before])
    rng = np.random.default_rng(seed)
    means = [rng.choice(d, len(d)).mean() for _ in range(draws)]
    return float(d.mean()), float(np.percentile(means, 2.5)), float(np.percentile(means, 97.5))


def fit_energy(args, k, model, data, training, validation):
    """Fit k on the frames so far: writes energy k (scales, tables, in.dd); returns its record."""
    train = views(model, {c: data[c] for c in training if c in data}, args.seed)
    val = views(model, {c: data[c] for c in validation if c in data}, args.seed)
    fits = []
    for cand in CANDIDATES:
        theta, r = fit.fit(model, train, **cand)
        theta = fit.normalised(model, theta, train)
        vloss = fit.objective(theta, model, val, cand["margin"], 0.0)[0]
        fits.append((vloss, cand, theta))
        log("fit %d %s: training loss %.4f, validation loss %.4f" % (k, cand, r.fun, vloss))
    vloss, cand, theta = min(fits, key=lambda f: f[0])
    weights, scales = model.values(theta)
    d = os.path.join(args.work, "energy%d" % k)
    os.makedirs(d, exist_ok=True)
    write_scales(os.path.join(d, "table_scales.txt"), scales, "Fit %d." % k)
    make_tables(args.build, os.path.join(d, "tables"), os.path.join(d, "table_scales.txt"))
    w = dict(BASE_WEIGHTS)
    w.update(weights)
    write_indd(energy_of(args.work, 0)[1], w, os.path.join(d, "in.dd"))
    return {"iteration": k, "candidate": cand, "validation_loss": float(vloss),
            "weights": {"%d.%d" % r: v for r, v in sorted(weights.items())}, "scales": scales}


def kept_energy(args, k, model):
    """The record of energy k as it stands in the work directory."""
    import analyse
    tables, indd = energy_of(args.work, k)
    theta = analyse.theta_of(model, indd, os.path.join(args.work, "energy%d" % k, "table_scales.txt"))
    weights, scales = model.values(theta)
    return {"iteration": k, "kept": True, "weights": {"%d.%d" % r: v for r, v in sorted(weights.items())},
            "scales": scales}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--work", default=os.path.join(ROOT, "build", "energy"))
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--iterations", type=int, default=3, help="at most this many fits")
    p.add_argument("--patience", type=int, default=2, help="stop after this many fits in a row that do not "
                   "improve on the energy chosen so far")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--keep-energies", type=int, default=0, metavar="K",
                   help="energies 1..K-1 already in --work (with their campaigns and validation runs) are kept as "
                        "they are; fits start at energy K")
    p.add_argument("--no-build", action="store_true", help="use the programs already built")
    p.add_argument("--no-write", action="store_true", help="leave the repository's files alone")
    args = p.parse_args()
    clock = {}
    t0 = time.monotonic()

    def timed(name, f, *a):
        t = time.monotonic()
        r = f(*a)
        clock[name] = clock.get(name, 0.0) + time.monotonic() - t
        return r

    if not args.no_build:
        timed("build", build_programs, args.build, args.jobs)
    os.makedirs(args.work, exist_ok=True)
    training = chains_with_role(TRAINING, "training")
    validation = chains_with_role(HOLDOUT, "validation")
    subset = os.path.join(args.work, "chains.tsv")
    if not os.path.exists(subset):
        setdata.write_subset(SET, subset, training + validation + chains_with_role(HOLDOUT, "target"))

    # Energy 0: the unscaled tables and the base weights.
    tables0, indd0 = energy_of(args.work, 0)
    timed("tables", make_tables, args.build, tables0)
    if not os.path.exists(indd0):
        write_indd(os.path.join(ROOT, "examples", "villin", "in.dd"), BASE_WEIGHTS, indd0)
    model = fit.Model(terms.columns(args.build), BASE_WEIGHTS)
    chains = training + validation
    log("campaign 0: %d chains, native ensembles and runs from both starts" % len(chains))
    timed("campaigns", run_campaign, args, 0, chains, ("ensemble", "extended", "native"))
    per_iteration = [timed("terms", evaluate, args, 0, chains)]
    score, rows = timed("validation", validate, args, 0, validation)
    history = [{"iteration": 0, "score": score}]
    best, best_rows = history[0], rows
    log("energy 0: validation score %.3f" % score)
    stalled = 0
    for k in range(1, args.iterations + 1):
        if k < args.keep_energies:
            rec = kept_energy(args, k, model)
            log("energy %d: kept as it is in %s" % (k, args.work))
        else:
            rec = timed("fits", fit_energy, args, k, model, merged(per_iteration), training, validation)
        rec["score"], rows = timed("validation", validate, args, k, validation)
        history.append(rec)
        gain, low, high = paired_gain(rows, best_rows, args.seed)
        rec["gain_over_chosen"] = {"against": best["iteration"], "mean": gain, "low": low, "high": high}
        log("energy %d: validation score %.3f, gain over energy %d %.3f (95 %% interval %.3f to %.3f)"
            % (k, rec["score"], best["iteration"], gain, low, high))
        # an energy replaces the one chosen so far only when its gain is beyond the spread of the
        # seeds: the interval of the mean paired gain lies above zero
        if low > 0:
            best, best_rows, stalled = rec, rows, 0
        else:
            stalled += 1
        if stalled >= args.patience or k == args.iterations:
            break
        # the new energy's own false minima become decoys for the next fit
        log("campaign %d: runs from both starts with energy %d" % (k, k))
        timed("campaigns", run_campaign, args, k, chains, ("extended", "native"))
        per_iteration.append(timed("terms", evaluate, args, k, chains))
    clock["total"] = time.monotonic() - t0
    os.makedirs(RECORD, exist_ok=True)
    with open(os.path.join(RECORD, "fit.json"), "w") as f:
        json.dump({"history": history, "chosen": best["iteration"], "wall_seconds": clock}, f, indent=1)
    log("chosen: energy %d (validation score %.3f)" % (best["iteration"], best["score"]))
    if not args.no_write:
        ship(args, best)
    return 0


def ship(args, best):
    """Writes the chosen energy into the repository: scales, weights header, tables and in.dd."""
    weights = {tuple(int(x) for x in r.split(".")): v for r, v in best.get("weights", {}).items()}
    write_scales(SCALES, best.get("scales", {}), "Set by tools/fit/rebuild.py (energy %d)." % best["iteration"])
    w = dict(BASE_WEIGHTS)
    w.update(weights)
    lines = ["// In.dd weights of the bundled examples, set by the energy fit (tools/fit/rebuild.py writes this",
             "// file; energy %d): in.dd record, value within the record, weight." % best["iteration"],
             "#pragma once", "", "namespace tablegen {", "", "struct FittedWeight {", "  int record, value;",
             "  double weight;", "};", "", "inline constexpr FittedWeight kFittedWeights[] = {"]
    lines += ["    {%d, %d, %.4g}," % (r, v, x) for (r, v), x in sorted(w.items()) if r != 19]
    lines += ["};", "", "}  // namespace tablegen", ""]
    with open(WEIGHTS_HEADER, "w") as f:
        f.write("\n".join(lines))
    sh(["nice", "-n", "19", "cmake", "--build", args.build, "-j", str(args.jobs), "--target", "make_tables"],
       stdout=subprocess.DEVNULL)
    mt = os.path.join(args.build, "tools", "make_tables")
    sh([mt, "--from-structures", SET, HOLDOUT, os.path.join(ROOT, "examples", "villin"),
        os.path.join(ROOT, "examples", "il2"), "--scales", SCALES], stderr=subprocess.DEVNULL)
    sh([mt, "--examples", os.path.join(ROOT, "examples")], stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    sys.exit(main())
