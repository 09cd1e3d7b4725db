"""Per-frame term tables of a chain's decoys: term_table evaluates the frames of every finished task
of the chain in an evaluation directory (the chain's inputs with the tables under study and an
in.dd whose reference terms are off), and every frame gets its CA-RMSD to the native.

A chain's table is kept as a compressed numpy file: X (frames x columns), the column names, the
CA-RMSD, the kind of run each frame comes from, its slot (1 coldest), cycle, and the energy the
run wrote with the frame.
"""
import os
import shutil
import subprocess
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "kit"))
from torvel_kit.geometry import radius_of_gyration, rmsd as ca_rmsd  # noqa: E402
from torvel_kit.reader import Run, trajectory_file  # noqa: E402
from torvel_kit.writer import TABLE_FILES, rewrite_in_dd  # noqa: E402

REFERENCE_OFF = {(19, 1): "0", (19, 2): "0.0", (19, 3): "0", (19, 4): "0.0"}


def columns(build):
    """The term columns of term_table: list of (name, record, value, table)."""
    out = subprocess.run([os.path.join(build, "tools", "term_table"), "--terms"], check=True, capture_output=True,
                         text=True).stdout
    cols = []
    for line in out.splitlines():
        name, record, value, table, _ = line.split("\t")
        cols.append((name, int(record), int(value), "" if table == "-" else table))
    return cols


def eval_dir(base, tables, indd, out):
    """An evaluation directory: the inputs of run directory `base`, the tables of `tables`, `indd`
    with the reference terms off."""
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    for f in ("seq.stru", "ssdis.dat", "rmsinp", "init.dat", "native.ca"):
        shutil.copy(os.path.join(base, f), out)
    for t in TABLE_FILES:
        shutil.copy(os.path.join(tables, t), out)
    with open(indd) as f:
        text = f.read()
    with open(os.path.join(out, "in.dd"), "w") as f:
        f.write(rewrite_in_dd(text, REFERENCE_OFF, indd))


def table(build, evaldir, tasks, out):
    """Runs term_table on the trajectories of the finished task directories [(kind, directory)]
    and writes the chain's table to `out` (.npz). Returns the arrays."""
    nat = np.loadtxt(os.path.join(evaldir, "native.ca"), ndmin=2)
    idx = nat[:, 0].astype(int) - 1
    native = nat[:, 1:]
    trajs, rmsd, rg, kind, slot = [], [], [], [], []
    for k, d in tasks:
        run = Run(d)
        fr = run.frames()
        trajs += [run.path(trajectory_file(run.params, s)) for s in run.written_slots]
        rmsd.append(ca_rmsd(fr["xyz"][:, idx], native))
        rg.append(radius_of_gyration(fr["xyz"]) / radius_of_gyration(native[None])[0])
        kind += [k] * len(fr["slot"])
        slot.append(fr["slot"])
    tsv = out + ".tsv"
    subprocess.run([os.path.join(build, "tools", "term_table"), evaldir] + trajs + ["-o", tsv], check=True)
    with open(tsv) as f:
        header = f.readline().rstrip("\n").split("\t")
    data = np.loadtxt(tsv, delimiter="\t", skiprows=1, usecols=range(1, len(header)), ndmin=2)
    os.remove(tsv)
    arrays = {
        "X": data[:, 5:], "names": np.array(header[6:]), "rmsd": np.concatenate(rmsd), "rg": np.concatenate(rg),
        "kind": np.array(kind), "slot": np.concatenate(slot), "cycle": data[:, 1].astype(int),
        "energy": data[:, 2], "total": data[:, 3], "sum": data[:, 4],
    }
    if len(arrays["rmsd"]) != len(data):
        raise RuntimeError("%s: %d frames in the table, %d in the trajectories" % (out, len(data), len(arrays["rmsd"])))
    np.savez_compressed(out + ".tmp.npz", **arrays)
    os.replace(out + ".tmp.npz", out)
    return arrays
