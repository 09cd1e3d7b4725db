#!/usr/bin/python3
"""Folding benchmark: runs torvel on targets whose native structure is known and scores the frames.

For every target and start (native, extended) it builds a run directory (make_tables --target: the
native alpha-carbon trace or only its first and last three residues as the starting structure, the
native's secondary structure and restraints), copies the table files of --tables and the in.dd of
--indd with the run length of the benchmark (200 cycles of 10 sweeps, 8 slots, the reference
terms of record 19 off), runs torvel and reports per run:

  cold    CA-RMSD (A) and TM-score of the coldest slot's lowest-energy frame
  best    lowest CA-RMSD of any frame of any slot
  rho     Spearman correlation of energy and CA-RMSD over all frames of all slots
  rg      radius of gyration of the coldest slot's lowest-energy frame / the native's
  cpu     processor seconds of the run

TM-scores come from the TMscore program (Debian's tm-align package). Not part of the test run.

  bench/fold_bench.py --build build/release --tables examples/villin --indd examples/villin/in.dd \
      --out build/fold-bench [--targets villin,il2,set:1iib_A] [--starts native,extended] [--json F]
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
DEFAULT_TARGETS = "villin,il2,set:1iib_A,set:2cxc_A"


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


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--tables", default=os.path.join(ROOT, "examples", "villin"))
    p.add_argument("--indd", default=os.path.join(ROOT, "examples", "villin", "in.dd"))
    p.add_argument("--set", default=os.path.join(ROOT, "data", "structures.tsv.xz"))
    p.add_argument("--out", default=os.path.join(ROOT, "build", "fold-bench"))
    p.add_argument("--targets", default=DEFAULT_TARGETS)
    p.add_argument("--starts", default="native,extended")
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--json")
    args = p.parse_args()
    rows = []
    print("%-8s %4s %-8s %7s %6s %7s %6s %5s %6s" % ("target", "L", "start", "cold", "TM", "best", "rho", "rg", "cpu"))
    for target in args.targets.split(","):
        for start in args.starts.split(","):
            r = run_target(args, target, start)
            rows.append(r)
            print("%-8s %4d %-8s %7.2f %6.3f %7.2f %6.2f %5.2f %6.1f" % (
                r["target"], r["L"], r["start"], r["cold_rmsd"], r["cold_tm"], r["best_rmsd"], r["rho"], r["rg"],
                r["cpu"]), flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
