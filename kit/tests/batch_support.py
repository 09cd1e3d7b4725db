"""Helpers of the batch tests: a tiny template-mode campaign, direct torvel runs of its tasks to
compare with, the comparison of run directories (clock values masked) and a stand-in for torvel
that stops and resumes like it."""

import os
import re
import shutil
import subprocess

from conftest import TORVEL, example_dir, kit, set_in_dd

# Lines whose values come from the clock: the start and end times and the processor time used.
CLOCK = re.compile(r"^ ?(starting time:|ending time:|hour_real=)")

# Files the batch runners add to a task directory.
RUNNER_FILES = {"batch.status", "batch.lock"}


def tiny_template_run(tmp):
    """The il2 template example, two templates, cut to 4 cycles of 4 replicas (well under a second)."""
    d = example_dir(tmp, "run", "il2-templates")
    set_in_dd(os.path.join(d, "in.dd"), 2, "7 4 1 4 1")
    return d


def split(run_dir, out_dir, seeds=2):
    r = kit("batch", "split", run_dir, out_dir, "--seeds", seeds)
    assert r.returncode == 0, r.stderr
    return read_tasks(out_dir)


def read_tasks(out_dir):
    from torvel_kit.batch import tasks
    return tasks.read_table(str(out_dir))


def direct_copies(tasks, where, failing=()):
    """Copies of the (not yet run) task directories, run directly with torvel as a user would;
    the tasks named in failing must end with an input error (status 2), the others normally."""
    copies = {}
    for t in tasks:
        d = os.path.join(str(where), t.name)
        shutil.copytree(t.directory, d)
        with open(os.path.join(d, "torvel.log"), "wb") as log:
            r = subprocess.run([TORVEL], cwd=d, stdout=log, stderr=subprocess.STDOUT)
        assert r.returncode == (2 if t.name in failing else 0), f"{t.name}: torvel status {r.returncode}"
        copies[t.name] = d
    return copies


def break_task(task):
    """Cuts the task's seq.stru short, so that torvel stops on it with an input error; returns the
    file's text, to repair it."""
    path = os.path.join(task.directory, "seq.stru")
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write("\n".join(text.splitlines()[:20]) + "\n")
    return text


def masked(path):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    return "\n".join("<clock>" if CLOCK.match(ln) else ln for ln in lines)


def assert_same_outputs(task_dir, direct_dir):
    """Every file of the two directories equal byte for byte, clock lines aside."""
    ours = set(os.listdir(task_dir)) - RUNNER_FILES
    theirs = set(os.listdir(direct_dir))
    assert ours == theirs, (sorted(ours ^ theirs), task_dir)
    for name in sorted(ours):
        assert masked(os.path.join(task_dir, name)) == masked(os.path.join(direct_dir, name)), (task_dir, name)


FAKE_TORVEL = """#!/bin/bash
# Stands in for torvel. Started without a checkpoint it writes one and works for
# FAKE_TORVEL_SECONDS (default 600), exiting resumable (5) on SIGTERM and 0 at the end; started
# with a checkpoint, it resumes and finishes at once (0). With FAKE_TORVEL_LOG set, it appends its
# start and end times there.
note() { [ -z "${FAKE_TORVEL_LOG:-}" ] || echo "$1 $(date +%s.%N) $PWD" >> "$FAKE_TORVEL_LOG"; }
note start
if [ -e torvel.ckpt ]; then
  echo resumed; rm torvel.ckpt; echo finished > out.d; note end; exit 0
fi
echo started; echo cycle > torvel.ckpt
trap 'echo stopped; note end; exit 5' TERM
for i in $(seq 1 $(( ${FAKE_TORVEL_SECONDS:-600} * 10 ))); do sleep 0.1; done
rm torvel.ckpt; echo finished > out.d; note end; exit 0
"""


def fake_torvel(where):
    path = os.path.join(str(where), "faketorvel")
    with open(path, "w") as f:
        f.write(FAKE_TORVEL)
    os.chmod(path, 0o755)
    return path
