"""The tasks of a batch campaign: one torvel run directory per (template index, seed), listed in the
campaign directory's tasks.tsv; the seeds given to them; where a task stands (finished, stopped
and resumable, failed, running or never started); and the torvel program the tasks run."""

import math
import os
import shutil
from dataclasses import dataclass

from torvel_kit.reader import RunFileError

TABLE = "tasks.tsv"        # task, template, seed, directory (relative to the campaign directory)
TASK_LIST = "tasks.list"   # the task directories, one per line: line N is array task N
TASKS_DIR = "tasks"        # the task directories live here
STATUS = "batch.status"    # exit status of the task's last torvel process, written when it ended
LOG = "torvel.log"         # torvel's standard output and standard error
CHECKPOINT = "torvel.ckpt"  # kept by torvel while a run is under way; a rerun resumes from it
LOCK = "batch.lock"        # locked (flock) by the runner and its torvel while the task runs

# Exit status of torvel stopped by SIGTERM or SIGINT after writing its checkpoint.
RESUMABLE = 5

# The first generator's modulus of torvel's random stream: a seed s and s + M1 (and s and -s)
# start identical streams, and 0 starts none, so task seeds are distinct values in 1..M1-1.
M1 = 1664557
# Step between task seeds; shares no factor with M1 - 1, so N steps give N distinct seeds.
SEED_STEP = 104729

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILT_TORVEL = os.path.join(REPO, "build", "release", "torvel", "torvel")


def task_seeds(seed, count):
    """count distinct positive seeds, the first the run's own seed (its absolute value, brought
    into 1..M1-1), the others spread over the generator's seed range."""
    if count < 1 or count > M1 - 1:
        raise RunFileError("--seeds", 0, f"a number of seeds in 1..{M1 - 1}, found {count}")
    assert math.gcd(SEED_STEP, M1 - 1) == 1
    base = abs(seed) % M1 or 1
    return [1 + (base - 1 + k * SEED_STEP) % (M1 - 1) for k in range(count)]


@dataclass
class Task:
    name: str
    template: int      # template index, or 0 for a normal-mode task
    seed: int
    directory: str     # absolute path


def write_table(out_dir, tasks):
    rows = ["task\ttemplate\tseed\tdirectory"]
    rows += [f"{t.name}\t{t.template or '-'}\t{t.seed}\t{os.path.relpath(t.directory, out_dir)}" for t in tasks]
    with open(os.path.join(out_dir, TABLE), "w") as f:
        f.write("\n".join(rows) + "\n")
    with open(os.path.join(out_dir, TASK_LIST), "w") as f:
        f.write("".join(os.path.relpath(t.directory, out_dir) + "\n" for t in tasks))


def read_table(out_dir):
    path = os.path.join(out_dir, TABLE)
    if not os.path.isfile(path):
        raise RunFileError(path, 0, "the task table of a campaign directory written by 'torvel-kit batch split'")
    with open(path) as f:
        lines = f.read().splitlines()
    if not lines or lines[0].split("\t") != ["task", "template", "seed", "directory"]:
        raise RunFileError(path, 1, "the header: task, template, seed, directory")
    tasks = []
    for n, line in enumerate(lines[1:], start=2):
        cols = line.split("\t")
        try:
            name, template, seed, directory = cols
            tasks.append(Task(name, 0 if template == "-" else int(template), int(seed),
                              os.path.join(os.path.abspath(out_dir), directory)))
        except ValueError:
            raise RunFileError(path, n, "task name, template index (or -), seed, directory") from None
    return tasks


@dataclass
class State:
    kind: str      # finished, resumable, failed, started, not started
    text: str      # for the user: the kind with its detail


def _last_line(path):
    try:
        with open(path, errors="replace") as f:
            lines = [ln.strip() for ln in f.read().splitlines() if ln.strip()]
        return lines[-1] if lines else ""
    except OSError:
        return ""


def task_state(task):
    """Where a task stands, from the status its runner recorded and the files in its directory."""
    d = task.directory
    try:
        with open(os.path.join(d, STATUS)) as f:
            status = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        status = None
    if status == 0:
        return State("finished", "finished")
    if status == RESUMABLE:
        return State("resumable", f"stopped (status {RESUMABLE}), resumes from its checkpoint")
    if status is not None:
        last = _last_line(os.path.join(d, LOG))
        return State("failed", f"failed (status {status})" + (f": {last}" if last else ""))
    if os.path.exists(os.path.join(d, LOG)) or os.path.exists(os.path.join(d, "out.d")):
        ckpt = " (has a checkpoint)" if os.path.exists(os.path.join(d, CHECKPOINT)) else ""
        return State("started", "unfinished: running, or ended without recording a status" + ckpt)
    return State("not started", "not started")


def lock_task(task_dir):
    """Locks the task's directory for one runner: returns the open lock file (pass it on to torvel
    so that the lock lasts as long as torvel runs, even past its runner), or None when another
    runner holds it."""
    import fcntl
    f = open(os.path.join(task_dir, LOCK), "a")
    try:
        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        f.close()
        return None
    return f


def record_status(task_dir, status):
    """Writes the exit status of the task's torvel process (via a temporary file and a rename, so
    a reader never sees a half-written status)."""
    tmp = os.path.join(task_dir, STATUS + ".tmp")
    with open(tmp, "w") as f:
        f.write(f"{status}\n")
    os.replace(tmp, os.path.join(task_dir, STATUS))


def find_torvel(given=None):
    """The torvel program: the one given, else this repository's Release build, else torvel on
    the PATH. Returned as an absolute path."""
    if given:
        path = given if os.sep in given else (shutil.which(given) or given)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            raise RunFileError(given, 0, "the torvel program (not an executable file)")
        return os.path.abspath(path)
    if os.access(BUILT_TORVEL, os.X_OK):
        return BUILT_TORVEL
    found = shutil.which("torvel")
    if found:
        return os.path.abspath(found)
    raise RunFileError("torvel", 0, f"the torvel program: not built ({BUILT_TORVEL}) and not on the PATH "
                       "(give --torvel PATH)")
