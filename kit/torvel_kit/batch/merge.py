"""batch merge: the decoys of every finished task as one decoy set for skelvin. Each task's decoys
go to a folder named after the task (one PDB per decoy); the combined list names them as
TASK/decoyNNNNN.pdb, after the native (or a NAME line without one); norm.dat sits beside it. A
summary table gives per task its template, seed, decoys kept, lowest energy and best RMSD. A task
that failed or has not finished is named with its state, the others are still merged, and the
status is 1.

Decoys of a task: in template mode the decoys torvel kept for the task's template (trajsK, with
the RMSD to the run's reference structure from their headers); in normal mode the frames of the
coldest slot. --lowest N keeps each task's N of lowest energy; --reference computes every RMSD
against the structure given instead."""

import math
import os
import shutil
import sys

import numpy as np

from torvel_kit import geometry
from torvel_kit.batch import tasks as T
from torvel_kit.cli import UsageError
from torvel_kit.decoys import SHIPPED_NORM
from torvel_kit.norm import write_norm
from torvel_kit.reader import Run, RunFileError
from torvel_kit.structure import ExportError, decoy_numbering, load_reference, write_single_pdb

SUMMARY = "summary.tsv"
DECOYS = "decoys.tsv"


def add_arguments(p):
    p.add_argument("out_dir", metavar="OUT_DIR", help="campaign directory written by 'batch split'")
    p.add_argument("--into", metavar="DIR", help="directory of the decoy set (default OUT_DIR/decoys)")
    p.add_argument("--lowest", type=int, metavar="N", help="only each task's N decoys of lowest energy")
    p.add_argument("--reference", metavar="FILE", help="native structure (PDB/mmCIF, or init.dat): "
                   "written as native.pdb, first in the list; every RMSD is computed against it")


def task_decoys(task, lowest):
    """(run, trajectory, frame indices, RMSD of each frame to the run's reference or NaN)."""
    r = Run(task.directory)
    r.check()   # its report and trajectories of one run, with frames to take
    traj = r.template_trajectory(task.template) if task.template else r.trajectory(1)
    if traj.truncated:
        raise RunFileError(traj.path, 0, "whole frames (the file ends inside one)")
    idx = np.arange(len(traj))
    if lowest is not None:
        idx = idx[np.argsort(traj.energy, kind="stable")[:lowest]]
    return r, traj, idx


def _num(v, fmt):
    return "-" if v is None or (isinstance(v, float) and math.isnan(v)) else format(v, fmt)


def merge(out_dir, into=None, lowest=None, reference=None, report=print):
    """Writes the decoy set; returns (summary rows, [(task, reason)] of the tasks left out)."""
    if lowest is not None and lowest < 1:
        raise UsageError(f"--lowest: expected a positive count, found {lowest}")
    tasks = T.read_table(out_dir)
    into = into or os.path.join(out_dir, "decoys")
    os.makedirs(into, exist_ok=True)
    missing, rows, table, names = [], [], [], []
    ref, notes = None, set()
    for task in tasks:
        state = T.task_state(task)
        if state.kind != "finished":
            missing.append((task, state.text))
            continue
        try:
            run, traj, idx = task_decoys(task, lowest)
            numbering, note = decoy_numbering(run.residue_map)
            notes.add(note)
            if reference is not None and ref is None:
                ref = load_reference(reference, run)
                write_single_pdb(os.path.join(into, "native.pdb"), [run.sequence.names[i] for i in ref.run_index],
                                 ref.xyz, remarks=[f"REFERENCE {ref.source} MATCHED {ref.matched} OF "
                                                   f"{ref.n_residues} RESIDUES"], residues=numbering.take(ref.run_index))
        except (RunFileError, ExportError, OSError) as e:
            missing.append((task, f"finished, but its decoys cannot be read: {e}"))
            continue
        if ref is not None:
            rmsd = geometry.rmsd(traj.xyz[idx][:, ref.run_index], ref.xyz) if len(idx) else np.zeros(0)
        else:
            rmsd = traj.rmsd[idx]
        folder = os.path.join(into, task.name)
        if os.path.isdir(folder):
            for old in os.listdir(folder):
                if old.startswith("decoy") and old.endswith(".pdb"):
                    os.remove(os.path.join(folder, old))
        os.makedirs(folder, exist_ok=True)
        for n, (i, rm) in enumerate(zip(idx, rmsd), start=1):
            name = f"{task.name}/decoy{n:05d}.pdb"
            cycle = int(traj.icycle[i]) if task.template else int(traj.ncycle_real[i])
            values = {"task": task.name, "template": task.template or "-", "seed": task.seed,
                      "cycle": cycle, "energy": float(traj.energy[i]), "rmsd": _num(float(rm), ".3f")}
            write_single_pdb(os.path.join(into, name), run.sequence.names, traj.xyz[i],
                             remarks=[" ".join(f"{k}={v}" for k, v in values.items())], residues=numbering)
            names.append(name)
            table.append(f"{name}\t{task.name}\t{task.template or '-'}\t{task.seed}\t{cycle}\t"
                         f"{values['energy']:g}\t{values['rmsd']}")
        energies = traj.energy[idx]
        finite = rmsd[np.isfinite(rmsd)] if len(rmsd) else rmsd
        rows.append((task.name, task.template or "-", task.seed, len(idx),
                     _num(float(energies.min()) if len(idx) else None, ".1f"),
                     _num(float(finite.min()) if len(finite) else None, ".3f")))
    first = "native.pdb" if ref is not None else "NAME  no native: run skelvin without a cutoff"
    with open(os.path.join(into, "list"), "w") as f:
        f.write("\n".join([first] + names) + "\n")
    with open(os.path.join(into, DECOYS), "w") as f:
        f.write("\n".join(["file\ttask\ttemplate\tseed\tcycle\tenergy\trmsd"] + table) + "\n")
    header = ("task", "template", "seed", "decoys", "lowest_energy", "best_rmsd")
    with open(os.path.join(into, SUMMARY), "w") as f:
        f.write("\n".join("\t".join(map(str, r)) for r in [header] + rows) + "\n")
    norm = os.path.join(into, "norm.dat")
    if os.path.exists(SHIPPED_NORM):
        shutil.copyfile(SHIPPED_NORM, norm)
    else:
        write_norm(norm)
    widths = [max(len(str(r[c])) for r in [header] + rows) for c in range(len(header))]
    for r in [header] + rows:
        report("  ".join(str(v).rjust(w) if c else str(v).ljust(w) for c, (v, w) in enumerate(zip(r, widths))))
    report(f"{into}: {len(names)} decoys of {len(rows)} tasks; list, norm.dat, {SUMMARY}, {DECOYS}")
    for note in sorted(filter(None, notes)):
        report(note)
    return rows, missing


def run(args):
    rows, missing = merge(args.out_dir, args.into, args.lowest, args.reference)
    for task, reason in missing:
        print(f"{task.name}: left out: {reason}", file=sys.stderr)
    if missing:
        print(f"{len(missing)} of {len(rows) + len(missing)} tasks missing from the decoy set", file=sys.stderr)
        return 1
    return 0
