#!/usr/bin/python3
"""All-atom rebuild benchmark: torvel-kit allatom on the native C-alpha traces of held-out chains of
the structure set (test chains of kit/training/structure_set.split, none learned from), and on the
lattice models of torvel runs given with --run.

Per native chain: the backbone RMSD (N, C, O; no superposition, the C-alpha frame is the crystal's)
of the placement alone and of the final model, the largest and RMS C-alpha shift from the trace,
heavy-atom pairs closer than 2.2 A (neither bonded nor 1-3), the largest deviation of the N-CA,
CA-C, C-O and C-N bond lengths from their means in the crystal chains, and the processor time of
the rebuild. Per run directory: the coldest slot's lowest-energy frame rebuilt, its clashes and
C-alpha shift, and whether gemmi, mdtraj and TMscore read the file.

    bench/allatom_bench.py [--chains 20] [--max-length 250] [--run RUN_DIR ...] [--markdown FILE]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "kit", "training"))

import structure_set  # noqa: E402
from torvel_kit import allatom, backbone  # noqa: E402

BONDS = (("N", "CA", 0), ("CA", "C", 0), ("C", "O", 0), ("C", "N", 1))


def ca_pdb(path, chain):
    """The chain's C-alpha trace as a PDB file, chain A, numbered as in the set."""
    lines = []
    for k, (name, num, xyz) in enumerate(zip(chain.names, chain.numbers, chain.atoms[:, 1]), start=1):
        n, ins = (num[:-1], num[-1]) if num[-1].isalpha() else (num, " ")
        lines.append(f"ATOM  {k:5d}  CA  {name:3s} A{int(n):4d}{ins}   "
                     f"{xyz[0]:8.3f}{xyz[1]:8.3f}{xyz[2]:8.3f}  1.00  0.00           C")
    with open(path, "w") as f:
        f.write("\n".join(lines + ["TER", "END"]) + "\n")


def model_atoms(result):
    """Per residue of the model, {atom name: xyz}."""
    out = []
    for ch in result.structure[0]:
        for res in ch:
            out.append({a.name: np.array(a.pos.tolist()) for a in res})
    return out


def bond_lengths(residues):
    """{bond: lengths} over consecutive residues (C-N only within 2.0 A, i.e. bonded)."""
    got = {b: [] for b in BONDS}
    for i, r in enumerate(residues):
        for a, b, step in BONDS:
            if i + step >= len(residues) or a not in r or b not in residues[i + step]:
                continue
            d = float(np.linalg.norm(r[a] - residues[i + step][b]))
            if step == 0 or d < 2.0:
                got[(a, b, step)].append(d)
    return got


def crystal_residues(chain):
    return [{n: chain.atoms[i, k] for k, n in enumerate(("N", "CA", "C", "O"))} for i in range(len(chain.names))]


def rmsd(a, b):
    return float(np.sqrt(((a - b) ** 2).sum(1).mean()))


def native_rows(chains, model, tmp):
    ideal = {b: [] for b in BONDS}
    for c in chains:
        for b, v in bond_lengths(crystal_residues(c)).items():
            ideal[b] += v
    ideal = {b: float(np.mean(v)) for b, v in ideal.items()}
    rows = []
    for c in chains:
        path = os.path.join(tmp, f"{c.id}.pdb")
        ca_pdb(path, c)
        t0 = time.process_time()
        result = allatom.rebuild(path, model=model)
        cpu = time.process_time() - t0
        res = model_atoms(result)
        runs = [(s, e) for s, e in _pieces(c) if e - s >= 3]
        kept = np.concatenate([np.arange(s, e) for s, e in runs])
        assert len(kept) == len(res)
        want = np.concatenate([c.atoms[kept, k] for k in (0, 2, 3)])
        got = np.concatenate([np.array([r[a] for r in res]) for a in ("N", "C", "O")])
        placed = np.concatenate([model.place(c.atoms[s:e, 1], c.names[s:e])[:, :3] for s, e in runs])
        placed = np.concatenate([placed[:, k] for k in range(3)])
        ca = np.array([r["CA"] for r in res])
        shift = np.linalg.norm(ca - c.atoms[kept, 1], axis=1)
        lengths = bond_lengths(res)
        worst = max(max(abs(np.array(v) - ideal[b])) for b, v in lengths.items() if v)
        rows.append(dict(chain=c.id, residues=len(c.names), pieces=len(runs), left_out=len(c.names) - len(kept),
                         placed=rmsd(placed, want), final=rmsd(got, want),
                         ca_max=float(shift.max()), ca_rms=float(np.sqrt((shift ** 2).mean())),
                         clashes=len(result.clashes), bond_dev=float(worst), cpu=cpu))
        print(f"{c.id}: {rows[-1]}", file=sys.stderr, flush=True)
    return rows, ideal


def _pieces(chain):
    starts = [0] + [i for i in range(1, len(chain.names))
                    if np.linalg.norm(chain.atoms[i, 1] - chain.atoms[i - 1, 1]) > allatom.BREAK_DISTANCE]
    return list(zip(starts, starts[1:] + [len(chain.names)]))


def lattice_rows(run_dirs, model, tmp):
    from torvel_kit.reader import Run
    from torvel_kit.structure import write_single_pdb
    rows = []
    for d in run_dirs:
        r = Run(d)
        t = r.trajectory(1)
        k = int(np.argmin(t.energy))
        src = os.path.join(tmp, f"lattice_{len(rows)}.pdb")
        write_single_pdb(src, r.sequence.names, t.xyz[k])
        out = os.path.join(tmp, f"lattice_{len(rows)}_aa.pdb")
        t0 = time.process_time()
        result = allatom.rebuild(src, model=model)
        cpu = time.process_time() - t0
        allatom.write_structure(result.structure, out)
        ok = []
        import gemmi
        ok.append("gemmi" if len(gemmi.read_structure(out)[0][0]) == r.length else "gemmi FAILED")
        try:
            import mdtraj
            ok.append("mdtraj" if mdtraj.load(out).n_residues == r.length else "mdtraj FAILED")
        except ImportError:
            ok.append("mdtraj absent")
        if shutil.which("TMscore"):
            p = subprocess.run(["TMscore", out, src], capture_output=True, text=True)
            ok.append("TMscore" if p.returncode == 0 and "TM-score" in p.stdout else "TMscore FAILED")
        bonds = np.linalg.norm(np.diff(t.xyz[k], axis=0), axis=1)
        rows.append(dict(run=os.path.basename(os.path.abspath(d)), residues=r.length,
                         bonds=f"{bonds.min():.2f}-{bonds.max():.2f}", ca_max=result.ca_shift,
                         clashes=len(result.clashes), read_by=", ".join(ok), cpu=cpu))
        print(f"{d}: {rows[-1]}", file=sys.stderr, flush=True)
    return rows


def markdown(rows, ideal, lrows):
    out = ["| chain | residues | pieces (left out) | backbone RMSD placed (A) | backbone RMSD final (A) | "
           "C-alpha shift max / RMS (A) | clashes | bond deviation max (A) | CPU (s) |",
           "|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        out.append(f"| {r['chain']} | {r['residues']} | {r['pieces']} ({r['left_out']}) | {r['placed']:.3f} | {r['final']:.3f} | "
                   f"{r['ca_max']:.3f} / {r['ca_rms']:.3f} | {r['clashes']} | {r['bond_dev']:.3f} | {r['cpu']:.1f} |")
    n = sum(r["residues"] for r in rows)
    w = np.array([r["residues"] for r in rows], dtype=float)
    mean = lambda k: float((np.array([r[k] for r in rows]) ** 2 * w).sum() / n) ** 0.5  # noqa: E731
    out.append(f"| all ({len(rows)} chains) | {n} | | {mean('placed'):.3f} | {mean('final'):.3f} | "
               f"{max(r['ca_max'] for r in rows):.3f} / {mean('ca_rms'):.3f} | {sum(r['clashes'] for r in rows)} | "
               f"{max(r['bond_dev'] for r in rows):.3f} | {sum(r['cpu'] for r in rows) / n * 150:.1f} per 150 residues |")
    out.append("")
    out.append("Crystal means of the bond lengths (A): " +
               ", ".join(f"{a}-{b}{'(+1)' if s else ''} {v:.3f}" for (a, b, s), v in ideal.items()))
    if lrows:
        out += ["", "| lattice model | residues | C-alpha bonds (A) | C-alpha shift max (A) | clashes | read by | CPU (s) |",
                "|---|---|---|---|---|---|---|"]
        for r in lrows:
            out.append(f"| {r['run']} | {r['residues']} | {r['bonds']} | {r['ca_max']:.3f} | {r['clashes']} | "
                       f"{r['read_by']} | {r['cpu']:.1f} |")
    return "\n".join(out) + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--set", default=structure_set.DEFAULT_SET)
    p.add_argument("--holdout", default=structure_set.DEFAULT_HOLDOUT)
    p.add_argument("--chains", type=int, default=20)
    p.add_argument("--max-length", type=int, default=250)
    p.add_argument("--run", action="append", default=[], help="a torvel run directory (repeatable)")
    p.add_argument("--markdown", help="also write the tables to this file")
    args = p.parse_args()
    chains = structure_set.read_set(args.set)
    held = structure_set.read_holdout(args.holdout)
    _, _, test = structure_set.split(chains, held)
    test = sorted(test, key=lambda i: (chains[i].id not in held, i))
    picked = [chains[i] for i in test if len(chains[i].names) <= args.max_length][:args.chains]
    model = backbone.BackboneModel.load()
    with tempfile.TemporaryDirectory(prefix="allatom-bench") as tmp:
        rows, ideal = native_rows(picked, model, tmp)
        lrows = lattice_rows(args.run, model, tmp)
    text = markdown(rows, ideal, lrows)
    sys.stdout.write(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
