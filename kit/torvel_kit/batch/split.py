"""batch split: one run directory per task. In template mode a task is one (template index, seed)
pair: in.dd runs that template alone (tfirst = tlast = the index) with the task's seed, and with
the processor-time budget that template had in the whole run. In normal mode a task is one seed.
Every other input is copied unchanged."""

import os
import shutil

from torvel_kit.batch import tasks as T
from torvel_kit.reader import RESIDUE_MAP, Run, RunFileError
from torvel_kit.writer import TABLE_FILES, rewrite_in_dd

# The inputs a torvel run reads besides in.dd (fort.25, the per-target pair matrices, is optional),
# and the residue map that numbers the task's decoys as the input (optional: older run directories
# have none).
INPUTS = TABLE_FILES + ("seq.stru", "ssdis.dat", "rmsinp", "init.dat")
OPTIONAL_INPUTS = ("fort.25", RESIDUE_MAP)


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="a torvel run directory (its inputs are used, "
                   "its outputs ignored)")
    p.add_argument("out_dir", metavar="OUT_DIR", help="campaign directory to create (must be new or empty)")
    p.add_argument("--seeds", type=int, required=True, metavar="N", help="seeds per template index "
                   "(normal mode: tasks); the first is the run's own seed")


def make_tasks(run, out_dir, n_seeds):
    seeds = T.task_seeds(run.params.random_seed, n_seeds)
    base = os.path.join(os.path.abspath(out_dir), T.TASKS_DIR)
    if run.template_mode:
        if run.params.tlast < run.params.tfirst:
            raise RunFileError(os.path.join(run.dir, "in.dd"), 0,
                               f"tlast >= tfirst in record 7, found {run.params.tfirst} and {run.params.tlast}")
        return [T.Task(f"t{k}-s{s}", k, s, os.path.join(base, f"t{k}-s{s}"))
                for k in range(run.params.tfirst, run.params.tlast + 1) for s in seeds]
    return [T.Task(f"s{s}", 0, s, os.path.join(base, f"s{s}")) for s in seeds]


def task_in_dd(run, text, task):
    changes = {(2, 1): task.seed}
    if task.template:
        changes[(7, 2)] = changes[(7, 3)] = task.template
        n = run.params.tlast - run.params.tfirst + 1
        if n > 1:
            # torvel divides the budget by the number of template indices; one index per task
            changes[(1, 1)] = f"{run.params.hour_max / n:.9g}"
    return rewrite_in_dd(text, changes, os.path.join(run.dir, "in.dd"))


def split(run_dir, out_dir, n_seeds):
    run = Run(run_dir)
    sources = [run.path(name) for name in INPUTS]          # each must exist
    sources += [os.path.join(run.dir, n) for n in OPTIONAL_INPUTS if os.path.exists(os.path.join(run.dir, n))]
    if os.path.isdir(out_dir) and os.listdir(out_dir):
        raise RunFileError(out_dir, 0, "a new or empty campaign directory (this one has files)")
    with open(run.path("in.dd")) as f:
        in_dd = f.read()
    tasks = make_tasks(run, out_dir, n_seeds)
    texts = [task_in_dd(run, in_dd, t) for t in tasks]       # every in.dd before any file is written
    os.makedirs(out_dir, exist_ok=True)
    for t, text in zip(tasks, texts):
        os.makedirs(t.directory)
        for src in sources:
            shutil.copyfile(src, os.path.join(t.directory, os.path.basename(src)))
        with open(os.path.join(t.directory, "in.dd"), "w") as f:
            f.write(text)
    T.write_table(out_dir, tasks)
    return run, tasks


def run(args):
    r, tasks = split(args.run_dir, args.out_dir, args.seeds)
    what = (f"template indices {r.params.tfirst}..{r.params.tlast} x {args.seeds} seeds" if r.template_mode
            else f"normal mode, {args.seeds} seeds")
    print(f"{args.out_dir}: {len(tasks)} tasks ({what}); table {T.TABLE}, directories {T.TASKS_DIR}/")
    print(f"run them: torvel-kit batch slurm {args.out_dir} [--wait]  or  torvel-kit batch local {args.out_dir}")
    return 0
