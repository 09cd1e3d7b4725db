#!/usr/bin/python3
"""Tuning of the examples' in.dd weights on the validation chains of data/holdout.txt.

Every candidate is the base in.dd with some values replaced; each is run with the benchmark's run
length (fold_bench.py: 200 cycles of 10 sweeps, 8 slots, reference terms off) from the native and
from the extended start of every validation chain. A candidate's score is the mean, over those
runs, of the CA-RMSD of the coldest slot's lowest-energy frame plus 10 A per unit of deviation of
its radius of gyration from the native's (so that a collapsed or swollen chain does not win by
luck). The candidate with the lowest score is printed; it is copied into the examples by hand.
Not part of the test run.

  bench/tune_indd.py --grid 'shortcom1=1,0.1,0.02 w_ncont=0.1,1' [--validation 1ail_A,1huu_A,1kh0_A]
"""
import argparse
import itertools
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fold_bench  # noqa: E402

# Where each named weight sits in in.dd: (record number from 1, value position from 0).
WEIGHTS = {
    "hba": (8, 0), "hbb": (9, 0),
    "energy5": (10, 0), "pair1_1": (10, 1), "shortcom1": (10, 2), "energy7": (10, 3),
    "energy6": (11, 0), "pair1_2": (11, 1),
    "energy2": (12, 1), "shortcom2": (12, 2), "shortcom3": (12, 3), "shortcom4": (12, 4),
    "energy3": (13, 0), "energy4": (13, 1), "distres2": (13, 2),
    "w_env": (14, 0), "w_co": (14, 1), "w_ncont": (14, 2),
    "weight": (15, 0), "t_max": (4, 0), "t_min": (4, 1),
}


def write_candidate(base, path, values):
    with open(base) as f:
        rec = f.read().split("\n")
    for name, v in values.items():
        r, k = WEIGHTS[name]
        fields, sep, comment = rec[r - 1].partition("!")
        words = fields.split()
        words[k] = repr(float(v))
        rec[r - 1] = ("%-36s  " % " ".join(words)) + sep + comment
    with open(path, "w") as f:
        f.write("\n".join(rec))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(fold_bench.ROOT, "build", "release"))
    p.add_argument("--tables", default=os.path.join(fold_bench.ROOT, "examples", "villin"))
    p.add_argument("--indd", default=os.path.join(fold_bench.ROOT, "examples", "villin", "in.dd"))
    p.add_argument("--set", default=os.path.join(fold_bench.ROOT, "data", "structures.tsv.xz"))
    p.add_argument("--out", default=os.path.join(fold_bench.ROOT, "build", "tune"))
    p.add_argument("--validation", default="1ail_A,1huu_A,1kh0_A")
    p.add_argument("--starts", default="native,extended")
    p.add_argument("--grid", required=True, help="space-separated NAME=v1,v2,...")
    p.add_argument("--seed", type=int, default=11)
    args = p.parse_args()
    axes = []
    for item in args.grid.split():
        name, vals = item.split("=")
        if name not in WEIGHTS:
            sys.exit("unknown weight " + name)
        axes.append([(name, float(v)) for v in vals.split(",")])
    os.makedirs(args.out, exist_ok=True)
    best = None
    for combo in itertools.product(*axes):
        values = dict(combo)
        tag = "_".join("%s%g" % kv for kv in combo)
        indd = os.path.join(args.out, "in.dd." + tag)
        write_candidate(args.indd, indd, values)
        run_args = argparse.Namespace(build=args.build, tables=args.tables, indd=indd, set=args.set,
                                      out=os.path.join(args.out, tag), seed=args.seed)
        os.makedirs(run_args.out, exist_ok=True)
        scores = []
        for chain in args.validation.split(","):
            for start in args.starts.split(","):
                r = fold_bench.run_target(run_args, "set:" + chain, start)
                scores.append(r["cold_rmsd"] + 10.0 * abs(r["rg"] - 1.0))
                print("  %-28s %-7s %-8s cold %5.2f best %5.2f rho %5.2f rg %4.2f" % (
                    tag, chain, start, r["cold_rmsd"], r["best_rmsd"], r["rho"], r["rg"]), flush=True)
        score = sum(scores) / len(scores)
        print("%-30s score %.2f" % (tag, score), flush=True)
        if best is None or score < best[0]:
            best = (score, tag)
    print("best: %s (score %.2f)" % (best[1], best[0]))


if __name__ == "__main__":
    sys.exit(main())
