#!/usr/bin/python3
"""Run length that fits the chain, from folding benchmark campaigns (bench/fold_bench.py): per run,
the cycles until the coldest slot stops improving (the last cycle at which its lowest energy so far
dropped by more than 2 % of the whole drop from its first frame) and the processor time per cycle;
per band of chain length, the 90th percentile of the first over both starts and the median of the
second; and the defaults, length -> cycles and hours, for torvel-kit prepare.

The defaults: cycles = twice the band's 90th percentile (at least 200; a run that was still
improving at its last cycle counts as needing all its cycles), rounded up to 100; hours = cycles x
processor seconds per cycle x 1.5 (a margin for slower machines) / 3600, rounded up to 0.01. The
cycles are those of the benchmark (10 sweeps per slot, 8 slots).

  bench/run_length.py CAMPAIGN... [--markdown F] [--tsv F]
"""
import argparse
import math
import os
import re
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "kit"))
from torvel_kit.batch import tasks as batch_tasks  # noqa: E402
from torvel_kit.reader import Run  # noqa: E402

BANDS = [(30, 50), (51, 75), (76, 100), (101, 125), (126, 150)]


def settle_cycle(energy, share=0.02):
    """The last cycle (from 1) at which the running minimum of energy dropped by more than share of
    the whole drop."""
    best = np.minimum.accumulate(energy)
    drop = energy[0] - best[-1]
    if drop <= 0:
        return 1
    steps = np.flatnonzero(np.diff(best) < -share * drop)
    return int(steps[-1] + 2) if len(steps) else 1


def run_rows(campaign):
    rows = []
    for t in batch_tasks.read_table(campaign):
        # native ensembles (tools/fit) hold the chain near its start: not a folding run
        if batch_tasks.task_state(t).kind != "finished" or "-ensemble-" in t.name:
            continue
        run = Run(t.directory)
        tr = run.trajectory(1)
        with open(run.path("out.d")) as f:
            cpu = 3600.0 * float(re.search(r"hour_real=\s*(\S+)", f.read()).group(1))
        start = "extended" if "-extended-" in t.name else "native"
        rows.append({"L": run.length, "start": start, "cycles": len(tr.energy), "settle": settle_cycle(tr.energy),
                     "cpu_per_cycle": cpu / max(len(tr.energy), 1)})
    return rows


def defaults(rows):
    out = []
    for lo, hi in BANDS:
        rs = [r for r in rows if lo <= r["L"] <= hi]
        if not rs:
            continue
        need = float(np.percentile([r["settle"] for r in rs], 90))
        per = float(np.median([r["cpu_per_cycle"] for r in rs]))
        cycles = max(200, int(math.ceil(2 * need / 100.0)) * 100)
        hours = math.ceil(cycles * per * 1.5 / 3600.0 * 100) / 100.0
        out.append({"band": (lo, hi), "runs": len(rs), "settle90": need, "cpu_per_cycle": per, "cycles": cycles,
                    "hours": hours, "still_improving": sum(r["settle"] >= r["cycles"] - 5 for r in rs)})
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("campaigns", nargs="+")
    p.add_argument("--markdown")
    p.add_argument("--tsv")
    args = p.parse_args()
    rows = [r for c in args.campaigns for r in run_rows(c)]
    table = defaults(rows)
    md = ["| length | runs | cycles until the cold slot settles (90th percentile) | still improving at the end | "
          "processor s per cycle | default cycles | default hours |", "|---|---|---|---|---|---|---|"]
    for d in table:
        md.append("| %d-%d | %d | %.0f | %d | %.3f | %d | %.2f |" % (
            d["band"][0], d["band"][1], d["runs"], d["settle90"], d["still_improving"], d["cpu_per_cycle"],
            d["cycles"], d["hours"]))
    text = "\n".join(md) + "\n"
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    if args.tsv:
        with open(args.tsv, "w") as f:
            f.write("# Run length by chain length (bench/run_length.py): cycles of 10 sweeps with 8 slots, processor "
                    "hours.\nmax_length\tcycles\thours\n")
            for d in table:
                f.write("%d\t%d\t%.2f\n" % (d["band"][1], d["cycles"], d["hours"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
