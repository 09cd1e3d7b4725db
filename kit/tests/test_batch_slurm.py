"""Batch campaigns on a real Slurm: a one-node cluster (munged, slurmctld, slurmd) started by the
test itself. A job array of two templates x two seeds, one task failing on its input, leaves the
same files as the tasks run directly with torvel, and the merge names the failed task and takes
the rest; a task stopped by the signal Slurm sends before the time limit is requeued and resumes."""

import os
import subprocess
import time

import pytest

from batch_support import (assert_same_outputs, break_task, direct_copies, fake_torvel, split,
                           tiny_template_run)
from conftest import LAUNCHER, needs_torvel
from slurm_cluster import SlurmCluster, missing_reason
from torvel_kit.batch import tasks as T

pytestmark = pytest.mark.skipif(missing_reason() is not None, reason=f"no Slurm test cluster: {missing_reason()}")


@pytest.fixture(scope="module")
def cluster():
    c = SlurmCluster()
    try:
        c.start()
        yield c
    finally:
        c.stop()


def kit_slurm(cluster, *args, **kw):
    return subprocess.run([LAUNCHER, *map(str, args)], capture_output=True, text=True, env=cluster.env, **kw)


@needs_torvel
def test_job_array_equals_direct_runs_and_merges_around_a_failed_task(cluster, tmp_path):
    tasks = split(tiny_template_run(tmp_path), tmp_path / "camp")
    broken = tasks[1]
    break_task(broken)
    direct = direct_copies(tasks, tmp_path / "direct", failing={broken.name})
    r = kit_slurm(cluster, "batch", "slurm", tmp_path / "camp", "--wait", "--time", "10",
                  "--partition", "test", "--sbatch=--comment=tiny-campaign", timeout=600)
    assert r.returncode == 1, r.stdout + r.stderr + cluster.logs()
    for t in tasks:
        if t is broken:
            assert f"{t.name}: failed (status 2): " in r.stdout and "(Slurm: FAILED)" in r.stdout, r.stdout
        else:
            assert f"{t.name}: finished (Slurm: COMPLETED)" in r.stdout, r.stdout
        assert_same_outputs(t.directory, direct[t.name])
    assert "3 of 4 tasks finished" in r.stdout
    script = (tmp_path / "camp" / "batch.sbatch").read_text()
    for line in ("#SBATCH --array=1-4", "#SBATCH --requeue", "#SBATCH --time=10", "#SBATCH --partition=test",
                 "#SBATCH --comment=tiny-campaign", "#SBATCH --signal=B:USR1@300"):
        assert line + "\n" in script

    r = kit_slurm(cluster, "batch", "merge", tmp_path / "camp")
    assert r.returncode == 1 and f"{broken.name}: left out: failed (status 2)" in r.stderr, r.stderr
    rows = (tmp_path / "camp" / "decoys" / "summary.tsv").read_text().splitlines()[1:]
    assert [row.split("\t")[0] for row in rows] == [t.name for t in tasks if t is not broken]

    # a second submission runs only the failed task, which fails again the same way
    r = kit_slurm(cluster, "batch", "slurm", tmp_path / "camp", "--wait", timeout=600)
    assert r.returncode == 1 and "#SBATCH --array=2\n" in (tmp_path / "camp" / "batch.sbatch").read_text()
    assert "3 of 4 tasks finished" in r.stdout
    assert_same_outputs(broken.directory, direct[broken.name])


def _array_task(cluster, job, index):
    """(state, restarts) of one array task, from scontrol."""
    out = cluster.run("scontrol", "show", "job", f"{job}_{index}").stdout
    fields = dict(w.split("=", 1) for w in out.split() if "=" in w)
    return fields.get("JobState"), int(fields.get("Restarts", "0"))


def _until(what, test, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return
        time.sleep(0.3)
    raise AssertionError(f"no {what} after {seconds} s")


def test_task_stopped_before_its_time_limit_is_requeued_and_a_cancelled_one_is_not(cluster, tmp_path):
    fake = fake_torvel(tmp_path)
    from conftest import example_dir
    tasks = split(example_dir(tmp_path, "villin"), tmp_path / "camp", seeds=2)
    logs = [os.path.join(t.directory, T.LOG) for t in tasks]
    p = subprocess.Popen([LAUNCHER, "batch", "slurm", str(tmp_path / "camp"), "--wait", "--torvel", fake],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=cluster.env)
    try:
        _until("running tasks", lambda: all(os.path.exists(g) and "started" in open(g).read() for g in logs))
        job = (tmp_path / "camp" / "slurm" / "jobs").read_text().split()[0]
        # the same campaign is not submitted twice while its array may still run
        r = kit_slurm(cluster, "batch", "slurm", tmp_path / "camp", "--torvel", fake)
        assert r.returncode == 1 and f"job {job} of this campaign is still queued or running" in r.stderr
        # what --signal=B:USR1 does before the time limit: the signal to the batch script only
        r = cluster.run("scancel", "--batch", "--signal=USR1", f"{job}_1")
        assert r.returncode == 0, r.stderr
        _until("requeue", lambda: _array_task(cluster, job, 1) == ("PENDING", 1))
        # the user cancels the other task: it stops cleanly and stays cancelled
        assert cluster.run("scancel", f"{job}_2").returncode == 0
        out, err = p.communicate(timeout=120)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    assert p.returncode == 1, out + err + cluster.logs()
    assert f"{tasks[0].name}: finished (Slurm: COMPLETED)" in out, out + cluster.logs(60)
    assert f"{tasks[1].name}: stopped (status 5), resumes from its checkpoint (Slurm: CANCELLED)" in out, out
    assert _array_task(cluster, job, 2) == ("CANCELLED", 0)
    with open(logs[0]) as f:
        assert f.read().split() == ["started", "stopped", "resumed"]
    slurm_out = (tmp_path / "camp" / "slurm" / f"{job}_1.out").read_text()
    assert "torvel exit status 5" in slurm_out and "requeued" in slurm_out and "torvel exit status 0" in slurm_out
    assert "requeued" not in (tmp_path / "camp" / "slurm" / f"{job}_2.out").read_text()

    # submitted again, the cancelled task resumes
    r = kit_slurm(cluster, "batch", "slurm", tmp_path / "camp", "--wait", "--torvel", fake, timeout=120)
    assert r.returncode == 0 and "2 of 2 tasks finished" in r.stdout, r.stdout + r.stderr
    with open(logs[1]) as f:
        assert f.read().split()[-1] == "resumed"
