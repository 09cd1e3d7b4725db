"""Decoy campaigns of the energy fit: for every chain, torvel runs from the native and from the
extended start (the ladder's slots give several temperatures), and a lattice native ensemble (the
threaded native held near its start by the reference distance term at low temperature), all run
with torvel-kit batch (split, then local; a stopped campaign resumes where it stood).

Run directories come from make_tables --target (the native or only its first and last three
residues as the start, the native's DSSP secondary structure and restraints, native.ca for
scoring), with the given tables and in.dd; only the run length, the slots, the temperatures and the
reference terms are rewritten per kind.
"""
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "kit"))
from torvel_kit.batch import split as batch_split  # noqa: E402
from torvel_kit.batch import tasks as batch_tasks  # noqa: E402
from torvel_kit.writer import TABLE_FILES, rewrite_in_dd  # noqa: E402

# in.dd values per kind of run, (record, value) -> text. Every kind: the budget of an hour (never
# reached), one independent run, the reference terms off unless the kind holds the native.
COMMON = {(1, 1): "1.0", (2, 5): "1", (19, 1): "0", (19, 2): "0.0", (19, 3): "0", (19, 4): "0.0"}
KINDS = {
    # the benchmark's run length (bench/fold_bench.py): 200 cycles of 10 sweeps, 8 slots
    "native": {"start": "native", "in.dd": {(2, 2): "200", (2, 3): "10", (2, 4): "8"}},
    "extended": {"start": "extended", "in.dd": {(2, 2): "200", (2, 3): "10", (2, 4): "8"}},
    # the native ensemble: 4 cold slots (temperatures 1.5 to 3 before the length adjustment), held
    # near the threaded native by the reference distance term (weight 0.5 per lattice unit)
    "ensemble": {"start": "native", "in.dd": {(2, 2): "100", (2, 3): "5", (2, 4): "4", (4, 1): "3.0",
                                             (4, 2): "1.5", (19, 1): "1", (19, 2): "0.5"}},
}


def make_run(build, set_path, chain, kind, tables, indd, out):
    """A run directory for one chain (a set id, or villin / il2) and kind of run."""
    kind_of_run = KINDS[kind]
    who = chain if chain in ("villin", "il2") else "%s:%s" % (set_path, chain)
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    cmd = [os.path.join(build, "tools", "make_tables"), "--target", who, out]
    if kind_of_run["start"] == "extended":
        cmd.append("--extended")
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    for t in TABLE_FILES:
        shutil.copy(os.path.join(tables, t), out)
    with open(indd) as f:
        text = f.read()
    changes = dict(COMMON)
    changes.update(kind_of_run["in.dd"])
    with open(os.path.join(out, "in.dd"), "w") as f:
        f.write(rewrite_in_dd(text, changes, indd))


def prepare(build, set_path, runs, tables, indd, top, seeds=1):
    """Writes the campaign directory `top`: one base run directory per (chain, kind) of `runs`
    under top/base, its tasks (one per seed) under top/NAME/tasks, and one task table for all in
    top (batch local runs them). Returns the tasks."""
    all_tasks = []
    os.makedirs(top, exist_ok=True)
    for chain, kind in runs:
        name = "%s-%s" % (chain, kind)
        base = os.path.join(top, "base", name)
        make_run(build, set_path, chain, kind, tables, indd, base)
        sub = os.path.join(top, name)
        if os.path.isdir(sub):
            shutil.rmtree(sub)
        _, tasks = batch_split.split(base, sub, seeds)
        for t in tasks:
            all_tasks.append(batch_tasks.Task("%s-%s" % (name, t.name), 0, t.seed, t.directory))
    batch_tasks.write_table(top, all_tasks)
    return all_tasks


def run(top, jobs=2, torvel=None):
    """Runs (or resumes) every unfinished task of the campaign with torvel-kit batch local under
    nice -n 19; returns the wall seconds."""
    cmd = ["nice", "-n", "19", os.path.join(ROOT, "kit", "torvel-kit"), "batch", "local", top,
           "-j", str(jobs)]
    if torvel:
        cmd += ["--torvel", torvel]
    t0 = time.monotonic()
    subprocess.run(cmd, check=True)
    return time.monotonic() - t0


def task_dirs(top):
    """(task name, directory) of every task of the campaign, in table order."""
    return [(t.name, t.directory) for t in batch_tasks.read_table(top)]


def finished(directory):
    return batch_tasks.task_state(batch_tasks.Task("", 0, 0, directory)).kind == "finished"
