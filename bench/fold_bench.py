#!/usr/bin/python3
"""Folding benchmark: runs torvel on targets whose native structure is known and scores the frames.

For every target and start (native, extended) it builds a run directory (make_tables --target: the
native alpha-carbon trace or only its first and last three residues as the starting structure, the
native's secondary structure and restraints), copies the table files of --tables and the in.dd of
--indd with the run length of the benchmark (200 cycles of 10 sweeps, 8 slots, the reference
terms of record 19 off), runs torvel with --seeds seeds (torvel-kit batch split and local, -j
--jobs, under nice; a stopped benchmark resumes) and reports per run:

  cold    CA-RMSD (A) and TM-score of the coldest slot's lowest-energy frame
  medoid  CA-RMSD and TM-score of the medoid of the largest cluster of the cold frames
          (torvel-kit cluster: the coldest quarter of the slots)
  best    lowest CA-RMSD and highest TM-score of any frame of any slot
  rho     Spearman correlation of energy and CA-RMSD over all frames of all slots
  rg      radius of gyration of the coldest slot's lowest-energy frame / the native's
  cpu     processor seconds of the run

and per target and start the median over the seeds. The cold frame's TM-score comes from the
TMscore program (Debian's tm-align package), the others from torvel-kit's TM-score search (the
same to 1e-3). Targets: villin headpiece and the held-out test chains of data/holdout.txt (role
target); il2 and any set chain can be named. Not part of the test run.

  bench/fold_bench.py --build build/release --tables examples/villin --indd examples/villin/in.dd \
      --out build/fold-bench [--targets villin,set:1iib_A] [--starts native,extended] [--seeds 3] \
      [--jobs 2] [--json F] [--markdown F]

With --compare BEFORE.json AFTER.json it writes the before/after table (--markdown) and the figure
of the cold frame's CA-RMSD against chain length (--figure) from two earlier --json outputs.
"""
import argparse
import json
import os
import re
import resource
import shutil
import subprocess
import sys

import numpy as np
from scipy.stats import spearmanr

TABLES = ["contact.comm", "profile3.comm", "quasi3.comm", "sidechain.comm", "r13.comm", "r14.comm",
          "r14h.comm", "r14e.comm", "r15.comm", "r15h.comm", "r15e.comm"]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOLDOUT = os.path.join(ROOT, "data", "holdout.txt")


def held_out_targets(role="target"):
    """villin (for the test role) and the chains of data/holdout.txt with the role, as targets."""
    import setdata
    out = ["villin"] if role == "target" else []
    return out + ["set:" + c for c, r in setdata.read_roles(HOLDOUT).items() if r == role]


def rmsd(a, b):
    """CA-RMSD after optimal superposition (both n x 3)."""
    a = a - a.mean(0)
    b = b - b.mean(0)
    u, s, vt = np.linalg.svd(a.T @ b)
    d = np.sign(np.linalg.det(u @ vt))
    s[-1] *= d
    e = (a * a).sum() + (b * b).sum() - 2 * s.sum()
    return float(np.sqrt(max(e, 0.0) / len(a)))


def rg(x):
    c = x - x.mean(0)
    return float(np.sqrt((c * c).sum(1).mean()))


def read_frames(path, n):
    """Frames of a trajectory file: list of (energy, n x 3 array)."""
    frames = []
    with open(path) as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines) and lines[i].strip():
        head = lines[i]
        energy = float(head[8:19])
        xyz = np.array([[float(l[0:10]), float(l[11:21]), float(l[22:32])] for l in lines[i + 1:i + 1 + n]])
        frames.append((energy, xyz))
        i += 1 + n
    return frames


def write_pdb(path, residues, xyz):
    with open(path, "w") as f:
        for k, (r, p) in enumerate(zip(residues, xyz)):
            f.write("ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n" % (k + 1, r, p[0], p[1], p[2]))
        f.write("END\n")


def tm_score(run, residues, model, native):
    write_pdb(os.path.join(run, "model.pdb"), residues, model)
    write_pdb(os.path.join(run, "native.pdb"), residues, native)
    out = subprocess.run(["TMscore", "model.pdb", "native.pdb"], cwd=run, capture_output=True, text=True).stdout
    m = re.search(r"TM-score\s*=\s*([0-9.]+)", out)
    return float(m.group(1)) if m else float("nan")


def set_indd(src, dst, seed):
    """in.dd of src with the benchmark's run length and the reference terms off."""
    with open(src) as f:
        rec = f.read().split("\n")
    rec[0] = "1.0                                   ! hour_max: processor-time budget in hours"
    rec[1] = "%d 200 10 8 1                         ! random_seed ncycle N_swap N_rep iter" % seed
    rec[18] = "0 0.0 0 0.0                           ! stick1: reference terms off"
    with open(dst, "w") as f:
        f.write("\n".join(rec))


def run_target(args, target, start):
    name = target.split(":")[-1]
    run = os.path.join(args.out, "%s-%s" % (name, start))
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    who = target if not target.startswith("set:") else "%s:%s" % (args.set, target[4:])
    cmd = [os.path.join(args.build, "tools", "make_tables"), "--target", who, run]
    if start == "extended":
        cmd.append("--extended")
    subprocess.run(cmd, check=True)
    for t in TABLES:
        shutil.copy(os.path.join(args.tables, t), run)
    set_indd(args.indd, os.path.join(run, "in.dd"), args.seed)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([os.path.abspath(os.path.join(args.build, "torvel", "torvel"))], cwd=run, check=True,
                   stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

    nat = np.loadtxt(os.path.join(run, "native.ca"), ndmin=2)
    residues = nat[:, 0].astype(int)
    native = nat[:, 1:]
    with open(os.path.join(run, "rmsinp")) as f:
        L = int(f.read().split("\n")[1].split()[0])
    idx = residues - 1
    files = ["trajs1"] + ["fort.%d" % (30 + j) for j in range(2, 9)]
    all_e, all_r, cold = [], [], None
    for k, fname in enumerate(files):
        path = os.path.join(run, fname)
        if not os.path.exists(path):
            continue
        for e, xyz in read_frames(path, L):
            r = rmsd(xyz[idx], native)
            all_e.append(e)
            all_r.append(r)
            if k == 0 and (cold is None or e < cold[0]):
                cold = (e, r, xyz)
    rho = spearmanr(all_e, all_r).correlation if len(all_e) > 2 else float("nan")
    return {
        "target": name, "L": L, "start": start,
        "cold_rmsd": cold[1], "cold_tm": tm_score(run, residues, cold[2][idx], native),
        "best_rmsd": min(all_r), "rho": float(rho), "rg": rg(cold[2]) / rg(native),
        "cpu": cpu, "frames": len(all_e),
    }


sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "tools", "fit"))


def prepare(build, set_path, tables, indd, targets, starts, seeds, top):
    """The benchmark's campaign in `top`: a base run directory per (target, start) under top/base
    (seed 7, as run_target makes it), its tasks (one per seed) under top/NAME/tasks, and one task
    table for all (torvel-kit batch local runs them). A campaign already prepared is kept."""
    from torvel_kit.batch import split as batch_split
    from torvel_kit.batch import tasks as batch_tasks
    if os.path.exists(os.path.join(top, "tasks.tsv")):
        return
    os.makedirs(top, exist_ok=True)
    ids = [t[4:] for t in targets if t.startswith("set:")]
    subset = os.path.join(top, "chains.tsv")
    if ids:
        import setdata
        setdata.write_subset(set_path, subset, ids)
    every = []
    for target in targets:
        for start in starts:
            name = "%s-%s" % (target.split(":")[-1], start)
            base = os.path.join(top, "base", name)
            shutil.rmtree(base, ignore_errors=True)
            os.makedirs(base)
            who = "%s:%s" % (subset, target[4:]) if target.startswith("set:") else target
            cmd = [os.path.join(build, "tools", "make_tables"), "--target", who, base]
            if start == "extended":
                cmd.append("--extended")
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
            for t in TABLES:
                shutil.copy(os.path.join(tables, t), base)
            set_indd(indd, os.path.join(base, "in.dd"), 7)
            sub = os.path.join(top, name)
            shutil.rmtree(sub, ignore_errors=True)
            _, tasks = batch_split.split(base, sub, seeds)
            every += [batch_tasks.Task("%s-%s" % (name, t.name), 0, t.seed, t.directory) for t in tasks]
    batch_tasks.write_table(top, every)


def run_campaign(top, jobs, build):
    """Runs (or resumes) the campaign's unfinished tasks, nice -n 19, jobs at a time."""
    subprocess.run(["nice", "-n", "19", os.path.join(ROOT, "kit", "torvel-kit"), "batch", "local", top, "-j",
                    str(jobs), "--torvel", os.path.join(build, "torvel", "torvel")], check=True)


def score_task(task_dir, base_dir):
    """The scores of one finished benchmark run."""
    from torvel_kit.cluster import cluster_matrix, default_cutoff, select_frames
    from torvel_kit.geometry import pairwise_rmsd, rmsd as ca_rmsd, tm_gdt
    from torvel_kit.reader import Run
    run = Run(task_dir)
    nat = np.loadtxt(os.path.join(base_dir, "native.ca"), ndmin=2)
    idx = nat[:, 0].astype(int) - 1
    native = nat[:, 1:]
    fr = run.frames()
    model = fr["xyz"][:, idx]
    r = ca_rmsd(model, native)
    tm = tm_gdt(model, native, len(native))[0]
    cold_rows = np.flatnonzero(fr["slot"] == 1)
    c = cold_rows[np.argmin(fr["energy"][cold_rows])]
    residues = nat[:, 0].astype(int)
    cold_tm = tm_score(task_dir, residues, model[c], native)
    # the medoid of the largest cluster of the cold slots, as torvel-kit cluster chooses it
    written = run.written_slots
    sel = select_frames(run, written[:max(1, len(written) // 4)], 0, 2000)
    D = pairwise_rmsd(sel["xyz"])
    med = sel["xyz"][cluster_matrix(D, default_cutoff(run.length))[0][0]][idx][None]
    with open(os.path.join(task_dir, "out.d")) as f:
        cpu = 3600.0 * float(re.search(r"hour_real=\s*(\S+)", f.read()).group(1))
    with open(os.path.join(task_dir, "in.dd")) as f:
        seed = int(f.read().split("\n")[1].split()[0])
    return {
        "L": run.length, "seed": seed, "cold_rmsd": float(r[c]), "cold_tm": cold_tm,
        "medoid_rmsd": float(ca_rmsd(med, native)[0]), "medoid_tm": float(tm_gdt(med, native, len(native))[0][0]),
        "best_rmsd": float(r.min()), "best_tm": float(tm.max()),
        "rho": float(spearmanr(fr["energy"], r).correlation), "rg": rg(fr["xyz"][c]) / rg(native),
        "cpu": cpu, "frames": len(r),
    }


def benchmark(build, set_path, tables, indd, targets, starts, seeds, top, jobs=2):
    """Runs (or resumes) the benchmark campaign and scores it: one row per run."""
    from torvel_kit.batch import tasks as batch_tasks
    prepare(build, set_path, tables, indd, targets, starts, seeds, top)
    run_campaign(top, jobs, build)
    rows = []
    for target in targets:
        for start in starts:
            name = "%s-%s" % (target.split(":")[-1], start)
            for t in batch_tasks.read_table(top):
                if t.name.startswith(name + "-s"):
                    row = score_task(t.directory, os.path.join(top, "base", name))
                    row.update({"target": target.split(":")[-1], "start": start})
                    rows.append(row)
    return rows


MEASURES = ("cold_rmsd", "cold_tm", "medoid_rmsd", "medoid_tm", "best_rmsd", "best_tm", "rho", "rg", "cpu")


def medians(rows):
    """Per (target, start), the median of every measure over the seeds."""
    out = []
    keys = []
    for r in rows:
        if (r["target"], r["start"]) not in keys:
            keys.append((r["target"], r["start"]))
    for target, start in keys:
        rs = [r for r in rows if r["target"] == target and r["start"] == start]
        m = {"target": target, "start": start, "L": rs[0]["L"], "seeds": len(rs)}
        for k in MEASURES:
            m[k] = float(np.median([r[k] for r in rs]))
        out.append(m)
    return out


def markdown(before, after):
    """The before/after table of two benchmarks' medians (rows matched by target and start)."""
    a = {(r["target"], r["start"]): r for r in after}
    lines = ["| target | L | start | before: cold / TM / medoid TM / best / best TM / rho / Rg | "
             "after: cold / TM / medoid TM / best / best TM / rho / Rg | cpu s before / after |",
             "|---|---|---|---|---|---|"]

    def cells(r):
        return "%.2f / %.2f / %.2f / %.2f / %.2f / %.2f / %.2f" % (
            r["cold_rmsd"], r["cold_tm"], r["medoid_tm"], r["best_rmsd"], r["best_tm"], r["rho"], r["rg"])

    for b in sorted(before, key=lambda r: (r["start"] != "native", r["L"], r["target"])):
        r = a.get((b["target"], b["start"]))
        lines.append("| %s | %d | %s | %s | %s | %.0f / %s |" % (
            b["target"], b["L"], b["start"], cells(b), cells(r) if r else "-", b["cpu"],
            "%.0f" % r["cpu"] if r else "-"))
    return "\n".join(lines) + "\n"


def targets_met(rows):
    """The benchmark's targets, each as (what, met, the numbers)."""
    nat = [r for r in rows if r["start"] == "native"]
    ext = [r for r in rows if r["start"] == "extended"]
    out = []
    if nat:
        share = np.mean([r["cold_rmsd"] <= 4.0 for r in nat])
        out.append(("native start: cold frame within 4 A for 80 % of the chains", share >= 0.8,
                    "%.0f %%" % (100 * share)))
        rho = float(np.median([r["rho"] for r in nat]))
        out.append(("native start: median rho >= 0.5", rho >= 0.5, "%.2f" % rho))
    if ext:
        v = [r for r in ext if r["target"] == "villin"]
        if v:
            out.append(("extended start: villin cold frame within 4 A", v[0]["cold_rmsd"] <= 4.0,
                        "%.2f A" % v[0]["cold_rmsd"]))
        short = [r for r in ext if r["L"] <= 80]
        if short:
            share = np.mean([r["medoid_tm"] >= 0.5 for r in short])
            out.append(("extended start, up to 80 residues: medoid TM >= 0.5 for half", share >= 0.5,
                        "%.0f %%" % (100 * share)))
        share = np.mean([r["best_tm"] >= 0.5 for r in ext])
        out.append(("extended start: best frame TM >= 0.5 for half", share >= 0.5, "%.0f %%" % (100 * share)))
    return out


def figure(before, after, path):
    """CA-RMSD of the cold frame against chain length, before and after, both starts."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for rows, label, colour in ((before, "before", "tab:grey"), (after, "after", "tab:blue")):
        for start, marker in (("native", "o"), ("extended", "^")):
            rs = [r for r in rows if r["start"] == start]
            ax.scatter([r["L"] for r in rs], [r["cold_rmsd"] for r in rs], marker=marker, color=colour,
                       label="%s, %s start" % (label, start), alpha=0.8)
    ax.axhline(4.0, color="k", lw=0.5, ls="--")
    ax.set_xlabel("chain length (residues)")
    ax.set_ylabel("CA-RMSD of the coldest slot's lowest-energy frame (A)")
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=100)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--tables", default=os.path.join(ROOT, "examples", "villin"))
    p.add_argument("--indd", default=os.path.join(ROOT, "examples", "villin", "in.dd"))
    p.add_argument("--set", default=os.path.join(ROOT, "data", "structures.tsv.xz"))
    p.add_argument("--out", default=os.path.join(ROOT, "build", "fold-bench"))
    p.add_argument("--targets", default=None, help="comma-separated: villin, il2, set:ID (default: villin and "
                   "the held-out test chains)")
    p.add_argument("--starts", default="native,extended")
    p.add_argument("--seed", type=int, default=7, help="with --seeds 1 and --serial: the one seed")
    p.add_argument("--seeds", type=int, default=3, help="seeds per target and start (the first is 7)")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--serial", action="store_true", help="one run per target and start, in this process")
    p.add_argument("--json")
    p.add_argument("--markdown")
    p.add_argument("--figure")
    p.add_argument("--compare", nargs=2, metavar=("BEFORE.json", "AFTER.json"))
    args = p.parse_args()
    if args.compare:
        with open(args.compare[0]) as f:
            before = json.load(f)["medians"]
        with open(args.compare[1]) as f:
            after = json.load(f)["medians"]
        text = markdown(before, after)
        for name, rows in (("before", before), ("after", after)):
            text += "\n%s:\n" % name
            for what, met, v in targets_met(rows):
                text += "- %s: %s (%s)\n" % (what, "met" if met else "not met", v)
        if args.markdown:
            with open(args.markdown, "w") as f:
                f.write(text)
        else:
            print(text)
        if args.figure:
            figure(before, after, args.figure)
        return 0
    targets = args.targets.split(",") if args.targets else held_out_targets()
    starts = args.starts.split(",")
    if args.serial:
        rows = []
        print("%-8s %4s %-8s %7s %6s %7s %6s %5s %6s" % ("target", "L", "start", "cold", "TM", "best", "rho", "rg", "cpu"))
        for target in targets:
            for start in starts:
                r = run_target(args, target, start)
                rows.append(r)
                print("%-8s %4d %-8s %7.2f %6.3f %7.2f %6.2f %5.2f %6.1f" % (
                    r["target"], r["L"], r["start"], r["cold_rmsd"], r["cold_tm"], r["best_rmsd"], r["rho"], r["rg"],
                    r["cpu"]), flush=True)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(rows, f, indent=1)
        return 0
    rows = benchmark(args.build, args.set, args.tables, args.indd, targets, starts, args.seeds, args.out, args.jobs)
    med = medians(rows)
    print("%-8s %4s %-8s %7s %6s %6s %7s %6s %6s %5s %6s" % (
        "target", "L", "start", "cold", "TM", "medTM", "best", "bestTM", "rho", "rg", "cpu"))
    for r in med:
        print("%-8s %4d %-8s %7.2f %6.3f %6.3f %7.2f %6.3f %6.2f %5.2f %6.1f" % (
            r["target"], r["L"], r["start"], r["cold_rmsd"], r["cold_tm"], r["medoid_tm"], r["best_rmsd"],
            r["best_tm"], r["rho"], r["rg"], r["cpu"]))
    for what, met, v in targets_met(med):
        print("%s: %s (%s)" % (what, "met" if met else "not met", v))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"runs": rows, "medians": med}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
