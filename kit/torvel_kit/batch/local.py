"""batch local: the campaign's tasks as torvel processes on this machine, N at a time. Every task
that has not finished runs: one never started begins, one stopped (resumable) or cut off resumes
from its checkpoint (torvel does that by itself when its directory holds one), one that failed
starts again. SIGINT or SIGTERM stops the running tasks cleanly (torvel writes its checkpoint and
exits resumable) and starts no more, so running the command again carries on."""

import os
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait

from torvel_kit.batch import tasks as T


def default_jobs():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def add_arguments(p):
    p.add_argument("out_dir", metavar="OUT_DIR", help="campaign directory written by 'batch split'")
    p.add_argument("-j", "--jobs", type=int, default=default_jobs(), metavar="N",
                   help="tasks running at once (default: every core this process may use, %(default)s)")
    p.add_argument("--torvel", metavar="PATH", help="the torvel program (default: this repository's "
                   "Release build, else torvel on the PATH)")


class Runner:
    """Runs tasks, remembering the processes under way so that a stop can reach them."""

    def __init__(self, torvel):
        self.torvel = torvel
        self.stopping = False
        self.lock = threading.RLock()   # a second signal may arrive inside stop()
        self.running = {}   # pid -> Popen

    def run_task(self, task):
        """Runs one task; returns its seconds, None when stopping, or a string saying why the task
        was left alone."""
        with self.lock:
            if self.stopping:
                return None
            d = task.directory
            held = T.lock_task(d)
            if held is None:
                return f"running elsewhere (another runner holds {T.LOCK})"
            try:
                resume = os.path.exists(os.path.join(d, T.CHECKPOINT))
                try:
                    os.remove(os.path.join(d, T.STATUS))
                except FileNotFoundError:
                    pass
                with open(os.path.join(d, T.LOG), "ab" if resume else "wb") as log:
                    # a session of its own: a stop reaches torvel from this runner only, once; the
                    # lock goes on to torvel, so a runner killed outright leaves it held while
                    # torvel runs
                    p = subprocess.Popen([self.torvel], cwd=d, stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL, start_new_session=True,
                                         pass_fds=(held.fileno(),))
            except BaseException:
                held.close()
                raise
            self.running[p.pid] = p
        start = time.monotonic()
        try:
            status = p.wait()
            # a torvel killed by a signal has no exit status of its own: record 128 + the signal
            T.record_status(d, status if status >= 0 else 128 - status)
        finally:
            held.close()
            with self.lock:
                del self.running[p.pid]
        return time.monotonic() - start

    def stop(self, signum, frame):
        with self.lock:
            if not self.stopping:
                print(f"batch local: stopping the {len(self.running)} running tasks (they write their "
                      "checkpoints)", file=sys.stderr, flush=True)
            self.stopping = True
            for pid in list(self.running):
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass


def run_local(out_dir, jobs, torvel, report=print):
    """Runs every unfinished task; returns the tasks and their states afterwards."""
    tasks = T.read_table(out_dir)
    todo = [t for t in tasks if T.task_state(t).kind != "finished"]
    runner = Runner(T.find_torvel(torvel))
    report(f"{out_dir}: {len(todo)} of {len(tasks)} tasks to run, {jobs} at a time, with {runner.torvel}")
    old = {s: signal.signal(s, runner.stop) for s in (signal.SIGINT, signal.SIGTERM)}
    try:
        with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
            pending = {pool.submit(runner.run_task, t): t for t in todo}
            while pending:
                done, _ = wait(pending, timeout=0.5, return_when=FIRST_COMPLETED)
                for f in done:
                    t = pending.pop(f)
                    seconds = f.result()
                    if isinstance(seconds, str):
                        report(f"{t.name}: left alone, {seconds}")
                    elif seconds is not None:
                        report(f"{t.name}: {T.task_state(t).text} ({seconds:.1f} s)")
    finally:
        for s, h in old.items():
            signal.signal(s, h)
    return [(t, T.task_state(t)) for t in tasks]


def summary(states, report=print):
    """One line per task that has not finished, and a count; returns the exit status (0 when every
    task finished)."""
    unfinished = [(t, s) for t, s in states if s.kind != "finished"]
    for t, s in unfinished:
        report(f"{t.name}: {s.text}")
    report(f"{len(states) - len(unfinished)} of {len(states)} tasks finished")
    return 0 if not unfinished else 1


def run(args):
    if args.jobs < 1:
        from torvel_kit.cli import UsageError
        raise UsageError(f"-j: expected a positive number of tasks, found {args.jobs}")
    return summary(run_local(args.out_dir, args.jobs, args.torvel))
