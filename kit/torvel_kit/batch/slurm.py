"""batch slurm: a job-array script for sbatch, one array task per unfinished task directory, and
its submission. An array task runs torvel in its directory and records torvel's exit status. Slurm
is asked to send SIGUSR1 to the script some time before the time limit; the script sends SIGTERM
to torvel, which writes its checkpoint and exits resumable, and the script requeues its array
task, which then resumes from the checkpoint. A preempted task is requeued by Slurm (--requeue)
and resumes the same way; a task cancelled by the user is stopped cleanly and stays cancelled. With --wait the command returns when the array has finished and reports every
task's state."""

import os
import shlex
import subprocess
import sys
import time

from torvel_kit.batch import tasks as T
from torvel_kit.cli import UsageError

SCRIPT = "batch.sbatch"
LOGS = "slurm"           # Slurm's output of each array task: slurm/JOB_TASK.out
JOBS = "slurm/jobs"      # the job ids of every submission

# Slurm job states after which an array task will not run again.
FINAL_STATES = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "PREEMPTED", "BOOT_FAIL",
                "DEADLINE", "OUT_OF_MEMORY", "REVOKED"}


def add_arguments(p):
    p.add_argument("out_dir", metavar="OUT_DIR", help="campaign directory written by 'batch split'")
    p.add_argument("--wait", action="store_true", help="return when the array has finished and report "
                   "each task's state (status 1 unless every task finished)")
    p.add_argument("--partition", metavar="NAME", help="Slurm partition (default: the cluster's)")
    p.add_argument("--time", metavar="LIMIT", help="time limit of each array task, as sbatch reads it "
                   "(minutes, or [D-]HH:MM:SS; default: the partition's)")
    p.add_argument("--account", metavar="NAME", help="account to charge")
    p.add_argument("--job-name", default="torvel", metavar="NAME", help="job name (default %(default)s)")
    p.add_argument("--max-running", type=int, metavar="N", help="at most N array tasks running at once")
    p.add_argument("--stop-before", type=int, default=300, metavar="SECONDS",
                   help="stop torvel this long before the time limit, for the checkpoint and the requeue "
                   "(default %(default)s)")
    p.add_argument("--sbatch", action="append", default=[], metavar="OPTION",
                   help="one more sbatch option for the script, e.g. --sbatch=--mem=2G or "
                   "--sbatch='--qos=long' (repeatable)")
    p.add_argument("--torvel", metavar="PATH", help="the torvel program on the compute nodes (default: "
                   "this repository's Release build, else torvel on the PATH)")
    p.add_argument("--no-submit", action="store_true", help="write the script only")


def time_limit_seconds(text):
    """A time limit as sbatch reads it (minutes, minutes:seconds, hours:minutes:seconds, days-hours,
    days-hours:minutes, days-hours:minutes:seconds), in seconds; None for one that has none
    (infinite, unlimited) or a form not known here."""
    t = text.strip().lower()
    if t in ("infinite", "unlimited", "-1"):
        return None
    days, dash, rest = t.partition("-")
    if not dash:
        days, rest = "0", t
    try:
        parts = [int(p) for p in rest.split(":")]
        d = int(days)
    except ValueError:
        return None
    if dash:   # days-hours[:minutes[:seconds]]
        h, m, sec = (parts + [0, 0])[:3]
    elif len(parts) == 1:
        h, m, sec = 0, parts[0], 0
    elif len(parts) == 2:
        h, m, sec = 0, parts[0], parts[1]
    else:
        h, m, sec = parts[:3]
    return ((d * 24 + h) * 60 + m) * 60 + sec


def array_ranges(indices, max_running=None):
    """1-based task lines as sbatch's --array value: runs of consecutive numbers as ranges."""
    parts, start = [], None
    for k, i in enumerate(indices):
        if start is None:
            start = i
        if k + 1 == len(indices) or indices[k + 1] != i + 1:
            parts.append(str(start) if start == i else f"{start}-{i}")
            start = None
    return ",".join(parts) + (f"%{max_running}" if max_running else "")


def script_text(out_dir, indices, torvel, args):
    q = shlex.quote
    camp = os.path.abspath(out_dir)
    head = [f"--job-name={args.job_name}", f"--array={array_ranges(indices, args.max_running)}",
            "--ntasks=1", "--cpus-per-task=1",
            f"--output={os.path.join(camp, LOGS, '%A_%a.out')}", "--open-mode=append",
            "--requeue", f"--signal=B:USR1@{args.stop_before}"]
    if args.partition:
        head.append(f"--partition={args.partition}")
    if args.time:
        head.append(f"--time={args.time}")
    if args.account:
        head.append(f"--account={args.account}")
    for extra in args.sbatch:
        extra = extra.strip()
        if extra.startswith("#SBATCH"):
            extra = extra[len("#SBATCH"):].strip()
        if not extra.startswith("-"):
            raise UsageError(f"--sbatch: expected an sbatch option such as --mem=2G, found '{extra}'")
        head.append(extra)
    lines = ["#!/bin/bash",
             "# A torvel campaign as a Slurm job array: array task N runs torvel in the task directory",
             f"# on line N of {T.TASK_LIST}. Written by torvel-kit batch slurm.",
             *[f"#SBATCH {h}" for h in head],
             "",
             f"campaign={q(camp)}",
             f"torvel={q(torvel)}",
             f"resumable={T.RESUMABLE}",
             f'task=$(sed -n "${{SLURM_ARRAY_TASK_ID}}p" "$campaign/{T.TASK_LIST}")',
             f'[ -n "$task" ] || {{ echo "no task on line $SLURM_ARRAY_TASK_ID of $campaign/{T.TASK_LIST}" >&2; exit 1; }}',
             'cd "$campaign/$task" || exit 1',
             "# one runner per task: the lock lasts while torvel, which inherits it, runs",
             "if command -v flock >/dev/null; then",
             f"  exec 9>>{T.LOCK}",
             f'  flock -n 9 || {{ echo "$task: running elsewhere ({T.LOCK} is held)" >&2; exit 1; }}',
             "fi",
             f'if [ "$(cat {T.STATUS} 2>/dev/null)" = 0 ]; then echo "$task: finished before"; exit 0; fi',
             f"rm -f {T.STATUS}",
             "# a directory with a checkpoint resumes: keep the log of the earlier part",
             f"if [ -e {T.CHECKPOINT} ]; then exec 3>>{T.LOG}; else exec 3>{T.LOG}; fi",
             '"$torvel" >&3 2>&3 </dev/null &',
             "pid=$!",
             "# torvel stops on SIGTERM after its current move, writes its checkpoint and exits",
             "# resumable. SIGUSR1, which Slurm sends before the time limit, stops it so that this array",
             "# task can requeue itself; SIGTERM or SIGINT (scancel, preemption) stops it and leaves",
             "# what follows to Slurm (a cancelled task stays cancelled, a preempted one is requeued by",
             "# Slurm itself)",
             "stopping=0",
             "requeue=0",
             "trap 'stopping=1; requeue=1; kill -TERM \"$pid\" 2>/dev/null' USR1",
             "trap 'stopping=1; kill -TERM \"$pid\" 2>/dev/null' TERM INT",
             'wait "$pid"; status=$?',
             "# a trapped signal ends wait early: wait again for torvel's own status",
             'while [ "$stopping" = 1 ]; do',
             "  stopping=0",
             '  wait "$pid"; again=$?',
             '  [ "$again" = 127 ] || status=$again',
             "done",
             "exec 3>&-",
             "# a signal that reached torvel and this script at once (scancel, preemption) can leave",
             "# bash without torvel's status: a checkpoint left behind means resumable",
             'if [ "$status" -lt 0 ] || [ "$status" -gt 255 ]; then',
             f'  if [ -e {T.CHECKPOINT} ]; then status=$resumable; else status=143; fi',
             "fi",
             f'echo "$status" > {T.STATUS}.tmp && mv -f {T.STATUS}.tmp {T.STATUS}',
             'echo "$task: torvel exit status $status on $(hostname) at $(date -u)"',
             'if [ "$status" = "$resumable" ] && [ "$requeue" = 1 ]; then',
             '  echo "$task: requeued, resumes from its checkpoint"',
             '  scontrol requeue "${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}"',
             "fi",
             'exit "$status"',
             ""]
    return "\n".join(lines)


def write_script(out_dir, args):
    """Writes the script for the unfinished tasks; returns (script path, their tasks)."""
    tasks = T.read_table(out_dir)
    torvel = T.find_torvel(args.torvel)
    todo = [(n, t) for n, t in enumerate(tasks, start=1) if T.task_state(t).kind != "finished"]
    os.makedirs(os.path.join(out_dir, LOGS), exist_ok=True)
    path = os.path.join(out_dir, SCRIPT)
    if todo:
        with open(path, "w") as f:
            f.write(script_text(out_dir, [n for n, _ in todo], torvel, args))
        os.chmod(path, 0o755)
    return path, [t for _, t in todo]


def submit(out_dir, script):
    r = subprocess.run(["sbatch", "--parsable", os.path.abspath(script)], cwd=out_dir,
                       capture_output=True, text=True)
    if r.returncode != 0:
        msg = (r.stderr or r.stdout).strip()
        raise SubmitError(f"{msg if msg.startswith('sbatch') else 'sbatch: ' + msg} (status {r.returncode})")
    job = r.stdout.strip().split(";")[0]
    with open(os.path.join(out_dir, JOBS), "a") as f:
        f.write(job + "\n")
    return job


class SubmitError(Exception):
    pass


def array_states(job):
    """Slurm's state of each array task of the job (array task id -> state); None once Slurm no
    longer knows the job."""
    r = subprocess.run(["squeue", "-h", "-r", "-t", "all", "-j", job, "-o", "%K|%T"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        if "Invalid job id" in r.stderr:
            return None
        raise SubmitError(f"squeue: {r.stderr.strip()} (status {r.returncode})")
    states = {}
    for line in r.stdout.splitlines():
        k, _, state = line.strip().partition("|")
        states[k] = state
    return states


def queued_jobs(out_dir):
    """The earlier submissions of this campaign that Slurm may still run."""
    try:
        with open(os.path.join(out_dir, JOBS)) as f:
            jobs = f.read().split()
    except FileNotFoundError:
        return []
    return [j for j in jobs if any(s not in FINAL_STATES for s in (array_states(j) or {}).values())]


def wait_for(job, poll=2.0):
    """Polls until no array task of the job can run again; returns the last states seen."""
    last = {}
    while True:
        states = array_states(job)
        if states is None:
            return last
        last = states
        if all(s in FINAL_STATES for s in states.values()):
            return states
        time.sleep(poll)


def run(args):
    if args.max_running is not None and args.max_running < 1:
        raise UsageError(f"--max-running: expected a positive number, found {args.max_running}")
    if args.stop_before < 0:
        raise UsageError(f"--stop-before: expected seconds >= 0, found {args.stop_before}")
    limit = time_limit_seconds(args.time) if args.time else None
    if limit is not None and limit <= args.stop_before:
        # Slurm would stop every task at once, and the requeued task again, without end
        raise UsageError(f"--time {args.time} leaves no time before the stop signal --stop-before "
                         f"{args.stop_before} s asks for; give a longer limit or a shorter --stop-before")
    if not args.no_submit:
        try:
            busy = queued_jobs(args.out_dir)
        except SubmitError as e:
            print(f"torvel-kit batch slurm: {e}", file=sys.stderr)
            return 1
        if busy:
            print(f"torvel-kit batch slurm: job {', '.join(busy)} of this campaign is still queued or running; "
                  "wait for it (or scancel it) before submitting again", file=sys.stderr)
            return 1
    script, todo = write_script(args.out_dir, args)
    if not todo:
        print(f"{args.out_dir}: every task has finished; nothing to submit")
        return 0
    print(f"{script}: array of {len(todo)} tasks")
    if args.no_submit:
        print(f"submit it with: sbatch {script}")
        return 0
    try:
        job = submit(args.out_dir, script)
        print(f"submitted job {job}; Slurm's output in {os.path.join(args.out_dir, LOGS)}/", flush=True)
        if not args.wait:
            return 0
        states = wait_for(job)
    except SubmitError as e:
        print(f"torvel-kit batch slurm: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"stopped waiting; job {job} goes on", file=sys.stderr)
        return 130
    tasks = T.read_table(args.out_dir)
    lines = []
    for n, t in enumerate(tasks, start=1):
        s = T.task_state(t)
        slurm = states.get(str(n))
        lines.append(f"{t.name}: {s.text}" + (f" (Slurm: {slurm})" if slurm else ""))
    print("\n".join(lines))
    done = sum(T.task_state(t).kind == "finished" for t in tasks)
    print(f"{done} of {len(tasks)} tasks finished")
    return 0 if done == len(tasks) else 1
