#!/usr/bin/python3
"""Template-mode benchmark: held-out targets folded around a template from the structure set, with
the energy under test (its tables and in.dd weights); the decoys torvel keeps are compared with the
template's aligned part.

Pairs (--find, written to bench/template_pairs.tsv): for every held-out chain of data/holdout.txt
(test and validation roles), the set chains are ranked by local sequence alignment score (BLOSUM62,
4 per gap residue); the best 40 are aligned to the target by TMalign, and the one with the
highest TM-score (normalised by the target) in 0.4-0.9 whose sequence identity over the structurally
aligned residues is 20-70 % is the target's template.

Runs: per pair, `torvel-kit prepare --fasta T.fa --template TPL.pdb --reference NATIVE.pdb` (the
kit's own alignment and set-up), then the tables and the weights (records 8 to 15) of the energy
under test, 200 cycles, 12 slots, --seeds seeds (torvel-kit batch split and local, nice). Per run:

  template   TM-score of the template's aligned C-alpha atoms to the native (normalised by L)
  lowest     TM-score of the lowest-energy kept decoy
  best       the highest TM-score of any kept decoy

and per pair the median over seeds. Not part of the test run.

  bench/template_bench.py --find
  bench/template_bench.py --tables examples/villin --indd examples/villin/in.dd --out build/template-bench \\
      [--seeds 2] [--jobs 2] [--json F]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "tools", "fit"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import setdata  # noqa: E402
from torvel_kit import align  # noqa: E402
from torvel_kit.writer import TABLE_FILES, rewrite_in_dd  # noqa: E402

PAIRS = os.path.join(ROOT, "bench", "template_pairs.tsv")
SET = os.path.join(ROOT, "data", "structures.tsv.xz")
HOLDOUT = os.path.join(ROOT, "data", "holdout.txt")

ONE = {n: setdata.ONE_LETTER[k] for k, n in enumerate(setdata.TYPES)}


def blosum():
    """BLOSUM62 (torvel_kit.align's) in the order of the set's residue type codes."""
    idx = [align.ALPHABET.index(c) for c in setdata.ONE_LETTER]
    return align.BLOSUM62.matrix[np.ix_(idx, idx)].astype(float)


def local_scores(target, others, sub, gap=4.0):
    """Smith-Waterman scores (BLOSUM62, a linear gap cost per residue) of the target (type codes)
    against every sequence of others, all at once: row by row, the moves along a row taken as a
    running maximum of (cell + gap x column)."""
    K = len(others)
    M = max(len(o) for o in others)
    seqs = np.full((K, M), -1)
    for k, o in enumerate(others):
        seqs[k, :len(o)] = o
    valid = seqs >= 0
    S = np.zeros((K, M + 1))
    best = np.zeros(K)
    idx = np.arange(M + 1)
    for a in target:
        cand = np.zeros((K, M + 1))
        diag = S[:, :-1] + np.where(valid, sub[a][np.maximum(seqs, 0)], -1e9)
        cand[:, 1:] = np.maximum(np.maximum(diag, S[:, 1:] - gap), 0.0)
        S = np.maximum.accumulate(cand + gap * idx, axis=1) - gap * idx
        best = np.maximum(best, S.max(1))
    return best


def write_pdb(chain, path, numbering=None):
    """A set chain as PDB ATOM records (N, CA, C, O, CB) with its residue names, numbered from 1."""
    lines = []
    n = 1
    for k, r in enumerate(chain.residues):
        atoms = [("N", r["n"], "N"), ("CA", r["ca"], "C"), ("C", r["c"], "C"), ("O", r["o"], "O")]
        if r["cb"] is not None:
            atoms.append(("CB", r["cb"], "C"))
        for name, xyz, el in atoms:
            lines.append("ATOM  %5d  %-3s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s" % (
                n, name, r["name"], k + 1, xyz[0], xyz[1], xyz[2], el))
            n += 1
    lines.append("TER")
    lines.append("END")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class FullChain:
    def __init__(self, cid):
        self.id = cid
        self.residues = []

    def types(self):
        return [setdata.TYPES.index(r["name"]) for r in self.residues]

    def sequence(self):
        return "".join(ONE[r["name"]] for r in self.residues)


def read_full(path, ids=None):
    import lzma
    chains = {}
    opener = lzma.open if path.endswith(".xz") else open
    cur = None
    with opener(path, "rt") as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if line.startswith("#"):
                cid = w[1] + "_" + w[2]
                cur = FullChain(cid) if ids is None or cid in ids else None
                if cur is not None:
                    chains[cid] = cur
                continue
            if cur is None:
                continue
            v = [float(x) if x != "." else None for x in w[5:23]]
            cur.residues.append({"name": w[2], "n": v[0:3], "ca": v[3:6], "c": v[6:9], "o": v[9:12],
                                 "cb": v[12:15] if v[12] is not None else None})
    return chains


def tmalign(a, b):
    """TM-score normalised by the first structure and the sequence identity over the aligned pairs."""
    out = subprocess.run(["TMalign", a, b], capture_output=True, text=True).stdout
    tm, sid = float("nan"), float("nan")
    for line in out.splitlines():
        if line.startswith("TM-score=") and "Chain_1" in line:
            tm = float(line.split()[1])
        if line.startswith("Aligned length="):
            sid = float(line.split("Seq_ID=n_identical/n_aligned=")[1].split()[0])
    return tm, sid


def find_pairs(work):
    """The template of every held-out chain: writes PAIRS."""
    roles = setdata.read_roles(HOLDOUT)
    chains = read_full(SET)
    sub = blosum()
    ids = list(chains)
    os.makedirs(work, exist_ok=True)
    rows = []
    for t in roles:
        target = chains[t]
        others = [i for i in ids if i != t]
        scores = local_scores(target.types(), [chains[i].types() for i in others], sub)
        order = np.argsort(-scores)[:40]
        tp = os.path.join(work, t + ".pdb")
        write_pdb(target, tp)
        best = None
        for k in order:
            o = others[k]
            if chains[o].sequence() == target.sequence():
                continue
            op = os.path.join(work, o + ".pdb")
            write_pdb(chains[o], op)
            tm, sid = tmalign(tp, op)
            if 0.4 <= tm <= 0.9 and 0.2 <= sid <= 0.7 and (best is None or tm > best[1]):
                best = (o, tm, sid, float(scores[k]))
        if best:
            rows.append((t, roles[t], len(target.residues), best[0], best[1], best[2]))
            print("%s: template %s, TM-score %.3f, identity %.2f" % (t, best[0], best[1], best[2]), flush=True)
        else:
            print("%s: no template in range" % t, flush=True)
    with open(PAIRS, "w") as f:
        f.write("# Held-out target and its template from the set (bench/template_bench.py --find): TM-score of\n"
                "# the template to the target (TMalign, normalised by the target) and sequence identity over the\n"
                "# structurally aligned residues.\n")
        f.write("target\trole\tL\ttemplate\ttm\tidentity\n")
        for r in rows:
            f.write("%s\t%s\t%d\t%s\t%.3f\t%.3f\n" % r)


def read_pairs():
    rows = []
    with open(PAIRS) as f:
        for line in f:
            if line.startswith("#") or line.startswith("target"):
                continue
            w = line.split("\t")
            rows.append({"target": w[0], "role": w[1], "L": int(w[2]), "template": w[3], "tm": float(w[4]),
                         "identity": float(w[5])})
    return rows


# in.dd of the runs: the energy's weights (records 8 to 15), this run length, and RMSD bins up to 30 A
# (torvel keeps no decoy beyond the last bin; a template far from the native would leave none)
RUN = {(1, 1): "1.0", (2, 2): "200", (2, 3): "2", (2, 4): "12", (2, 5): "1", (6, 1): "60"}
WEIGHT_RECORDS = {8: 6, 9: 6, 10: 4, 11: 2, 12: 5, 13: 3, 14: 3, 15: 1}


def energy_in_dd(run_indd, energy_indd):
    """The run's in.dd (written by prepare) with the weights of the energy under test and the run
    length of the benchmark."""
    with open(run_indd) as f:
        text = f.read()
    with open(energy_indd) as f:
        records = [ln.split("!")[0].split() for ln in f.read().split("\n")]
    changes = dict(RUN)
    for rec, n in WEIGHT_RECORDS.items():
        for v in range(n):
            changes[(rec, v + 1)] = records[rec - 1][v]
    return rewrite_in_dd(text, changes, run_indd)


def prepare(pairs, tables, indd, seeds, top):
    from torvel_kit.batch import split as batch_split
    from torvel_kit.batch import tasks as batch_tasks
    if os.path.exists(os.path.join(top, "tasks.tsv")):
        return
    chains = read_full(SET, {p["target"] for p in pairs} | {p["template"] for p in pairs})
    every = []
    for p in pairs:
        d = os.path.join(top, "inputs", p["target"])
        os.makedirs(d, exist_ok=True)
        t = chains[p["target"]]
        with open(os.path.join(d, "target.fa"), "w") as f:
            f.write(">%s\n%s\n" % (p["target"], t.sequence()))
        write_pdb(t, os.path.join(d, "native.pdb"))
        write_pdb(chains[p["template"]], os.path.join(d, "template.pdb"))
        base = os.path.join(top, "base", p["target"])
        shutil.rmtree(base, ignore_errors=True)
        subprocess.run([os.path.join(ROOT, "kit", "torvel-kit"), "prepare", "--fasta", os.path.join(d, "target.fa"),
                        "--template", os.path.join(d, "template.pdb"), "--reference", os.path.join(d, "native.pdb"),
                        "--name", p["target"].replace("_", ""), base], check=True, stdout=subprocess.DEVNULL)
        for tf in TABLE_FILES:
            shutil.copy(os.path.join(tables, tf), base)
        text = energy_in_dd(os.path.join(base, "in.dd"), indd)
        with open(os.path.join(base, "in.dd"), "w") as f:
            f.write(text)
        sub = os.path.join(top, p["target"])
        shutil.rmtree(sub, ignore_errors=True)
        _, tasks = batch_split.split(base, sub, seeds)
        every += [batch_tasks.Task("%s-%s" % (p["target"], t_.name), t_.template, t_.seed, t_.directory) for t_ in tasks]
    batch_tasks.write_table(top, every)


def score(task_dir):
    from torvel_kit.geometry import tm_gdt
    from torvel_kit.reader import Run, read_init_dat
    run = Run(task_dir)
    L = run.length
    structures = read_init_dat(run.path("init.dat"), L)
    ref_num, ref_xyz = structures[0]
    native = np.full((L, 3), np.nan)
    native[ref_num - 1] = ref_xyz
    tpl_num, tpl_xyz = structures[1]
    ok = ~np.isnan(native[tpl_num - 1]).any(1)
    template_tm = float(tm_gdt(tpl_xyz[ok][None], native[tpl_num - 1][ok], L)[0][0])
    k = run.template_indices()[0]
    traj = run.template_trajectory(k)
    if len(traj.energy) == 0:
        return {"template_tm": template_tm, "lowest_tm": float("nan"), "best_tm": float("nan"), "decoys": 0}
    have = ~np.isnan(native).any(1)
    tms = tm_gdt(traj.xyz[:, have], native[have], L)[0]
    low = int(np.argmin(traj.energy))
    return {"template_tm": template_tm, "lowest_tm": float(tms[low]), "best_tm": float(tms.max()),
            "decoys": len(tms)}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--find", action="store_true")
    p.add_argument("--tables", default=os.path.join(ROOT, "examples", "villin"))
    p.add_argument("--indd", default=os.path.join(ROOT, "examples", "villin", "in.dd"))
    p.add_argument("--out", default=os.path.join(ROOT, "build", "template-bench"))
    p.add_argument("--seeds", type=int, default=2)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--json")
    args = p.parse_args()
    if args.find:
        find_pairs(os.path.join(args.out, "find"))
        return 0
    pairs = read_pairs()
    prepare(pairs, args.tables, args.indd, args.seeds, args.out)
    subprocess.run(["nice", "-n", "19", os.path.join(ROOT, "kit", "torvel-kit"), "batch", "local", args.out, "-j",
                    str(args.jobs)], check=True)
    from torvel_kit.batch import tasks as batch_tasks
    rows = []
    for t in batch_tasks.read_table(args.out):
        r = score(t.directory)
        r.update({"target": t.name.rsplit("-", 2)[0], "seed": t.seed})
        rows.append(r)
    med = []
    for pr in pairs:
        rs = [r for r in rows if r["target"] == pr["target"]]
        if not rs:
            continue
        m = dict(pr)
        for key in ("template_tm", "lowest_tm", "best_tm"):
            m[key] = float(np.nanmedian([r[key] for r in rs])) if any(r[key] == r[key] for r in rs) else float("nan")
        med.append(m)
        print("%-8s %4d template %-8s TM %.3f | lowest decoy %.3f | best decoy %.3f" % (
            m["target"], m["L"], m["template"], m["template_tm"], m["lowest_tm"], m["best_tm"]))
    med_ok = [m for m in med if m["lowest_tm"] == m["lowest_tm"]]
    if len(med_ok) < len(med):
        print("pairs without kept decoys: %s" % ", ".join(m["target"] for m in med if m not in med_ok))
    med_all, med = med, med_ok
    if med:
        lo = np.array([m["lowest_tm"] - m["template_tm"] for m in med])
        be = np.array([m["best_tm"] - m["template_tm"] for m in med])
        print("lowest-energy decoy at least as close as the template: %d of %d pairs, mean difference %+.3f" % (
            (lo >= 0).sum(), len(med), lo.mean()))
        print("best decoy closer than the template: %d of %d pairs" % ((be > 0).sum(), len(med)))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"runs": rows, "medians": med_all}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
