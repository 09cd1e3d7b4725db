"""Batch campaigns on one machine: the split into task directories (each a run torvel accepts),
the seeds, the in.dd rewrite, parallel local runs equal to direct runs, stop and resume, and the
merge of a campaign in which a task failed."""

import os
import signal
import subprocess
import time

import pytest

from batch_support import (assert_same_outputs, break_task, direct_copies, fake_torvel, split,
                           tiny_template_run)
from conftest import SKELVIN, TORVEL, example_dir, kit, needs_skelvin, needs_torvel, set_in_dd
from torvel_kit import reader
from torvel_kit.batch import tasks as T
from torvel_kit.writer import rewrite_in_dd


@pytest.mark.parametrize("seed, count, first", [
    (7, 3, 7),            # the run's own seed comes first
    (-7, 3, 7),           # s and -s are one stream
    (0, 2, 1),            # 0 starts no stream
    (T.M1 + 7, 2, 7),     # s and s + M1 are one stream
    (123456789, 1000, 123456789 % T.M1),
])
def test_task_seeds_are_distinct_streams(seed, count, first):
    seeds = T.task_seeds(seed, count)
    assert seeds[0] == first and len(seeds) == count
    assert all(1 <= s < T.M1 for s in seeds)
    assert len({s % T.M1 for s in seeds}) == count
    assert seeds == T.task_seeds(seed, count)       # the same campaign twice: the same seeds


@pytest.mark.parametrize("text, changes, expected", [
    # one record per line with comments: only the values change
    ("0.05   ! budget\n7 200 2 12 1   ! seed\n", {(2, 1): 104736, (1, 1): "0.025"},
     "0.025   ! budget\n104736 200 2 12 1   ! seed\n"),
    # a record continued on the next line, commas as separators
    ("0.05\n7,200\n 2, 12,1 extra\n", {(2, 1): 9, (2, 4): 30}, "0.05\n9,200\n 2, 30,1 extra\n"),
])
def test_rewrite_in_dd_changes_only_the_named_values(text, changes, expected):
    rest = "1 1 1 1 1 1 1 1 1\n1 1 1 0 0 5 4\n0.5 0.1 2 0\n20 0.5 5\n2 1 2 0\n" + "1\n" * 60
    assert rewrite_in_dd(text + rest, changes) == expected + rest


@needs_torvel
def test_split_writes_one_valid_run_directory_per_task(tmp_path):
    run = tiny_template_run(tmp_path)
    tasks = split(run, tmp_path / "camp", seeds=2)
    src = reader.read_in_dd(os.path.join(run, "in.dd"))
    assert [(t.template, t.seed) for t in tasks] == [(1, 7), (1, 104736), (2, 7), (2, 104736)]
    with open(os.path.join(run, "in.dd")) as f:
        original = f.read().splitlines()
    for t in tasks:
        p = reader.read_in_dd(os.path.join(t.directory, "in.dd"))
        assert (p.random_seed, p.tfirst, p.tlast) == (t.seed, t.template, t.template)
        assert p.hour_max == pytest.approx(src.hour_max / 2)    # the budget one template had
        with open(os.path.join(t.directory, "in.dd")) as f:
            lines = f.read().splitlines()
        changed = [0, 6] if t.seed == 7 else [0, 1, 6]     # budget, seed (7 is the run's own), record 7
        assert [i for i, (a, b) in enumerate(zip(original, lines)) if a != b] == changed
        for name in os.listdir(run):
            if name != "in.dd":
                with open(os.path.join(run, name), "rb") as a, open(os.path.join(t.directory, name), "rb") as b:
                    assert a.read() == b.read(), name
        r = subprocess.run([TORVEL], cwd=t.directory, capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr
        info = reader.read_trajinfo(os.path.join(t.directory, f"trajinfo{t.template}.dat"))
        assert info.n_kept[-1] == len(reader.read_trajectory(os.path.join(t.directory, f"trajs{t.template}")))

    # normal mode: one task per seed, nothing but the seed changed
    villin = example_dir(tmp_path, "villin")
    normal = split(villin, tmp_path / "normal", seeds=3)
    assert [t.template for t in normal] == [0, 0, 0] and len({t.seed for t in normal}) == 3
    assert reader.read_in_dd(os.path.join(normal[2].directory, "in.dd")).tfirst == \
        reader.read_in_dd(os.path.join(villin, "in.dd")).tfirst


def test_split_refuses_a_campaign_directory_in_use(tmp_path):
    run = example_dir(tmp_path, "villin")
    (tmp_path / "camp").mkdir()
    (tmp_path / "camp" / "notes").write_text("mine\n")
    r = kit("batch", "split", run, tmp_path / "camp", "--seeds", 2)
    assert r.returncode == 2 and "new or empty" in r.stderr
    assert os.listdir(tmp_path / "camp") == ["notes"]


@needs_torvel
def test_local_runs_equal_direct_runs(tmp_path):
    tasks = split(tiny_template_run(tmp_path), tmp_path / "camp")
    direct = direct_copies(tasks, tmp_path / "direct")
    r = kit("batch", "local", tmp_path / "camp", "-j", 2)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "4 of 4 tasks finished" in r.stdout
    for t in tasks:
        assert_same_outputs(t.directory, direct[t.name])
    # finished tasks are not run again
    r = kit("batch", "local", tmp_path / "camp")
    assert r.returncode == 0 and "0 of 4 tasks to run" in r.stdout


def _overlap(events):
    """The largest number of intervals open at once, from (time, +1 | -1) events."""
    n = top = 0
    for _, step in sorted(events):
        n += step
        top = max(top, n)
    return top


def test_local_runs_n_at_a_time_and_resumes_stopped_tasks(tmp_path):
    fake = fake_torvel(tmp_path)
    tasks = split(example_dir(tmp_path, "villin"), tmp_path / "camp", seeds=5)
    times = tmp_path / "times"
    env = dict(os.environ, FAKE_TORVEL_LOG=str(times), FAKE_TORVEL_SECONDS="1")
    launcher = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "torvel-kit")
    r = subprocess.run([launcher, "batch", "local", str(tmp_path / "camp"), "-j", "2", "--torvel", fake],
                       env=env, capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    events = [(float(w[1]), 1 if w[0] == "start" else -1) for w in map(str.split, times.read_text().splitlines())]
    assert len(events) == 10 and _overlap(events) == 2

    # a stop (SIGTERM to the runner) reaches every running task, which exits resumable; the next
    # run resumes those and starts the others
    for t in tasks:
        os.remove(os.path.join(t.directory, T.STATUS))
        os.remove(os.path.join(t.directory, "out.d"))
        os.remove(os.path.join(t.directory, T.LOG))
    env["FAKE_TORVEL_SECONDS"] = "600"
    p = subprocess.Popen([launcher, "batch", "local", str(tmp_path / "camp"), "-j", "3", "--torvel", fake],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    logs = [os.path.join(t.directory, T.LOG) for t in tasks]
    end = time.monotonic() + 30
    while sum(os.path.exists(g) and "started" in open(g).read() for g in logs) < 3 and time.monotonic() < end:
        time.sleep(0.1)
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=30)
    assert p.returncode == 1, out + err
    states = [T.task_state(t).kind for t in tasks]
    assert states.count("resumable") == 3 and states.count("not started") == 2, states
    r = subprocess.run([launcher, "batch", "local", str(tmp_path / "camp"), "--torvel", fake],
                       env=dict(env, FAKE_TORVEL_SECONDS="1"), capture_output=True, text=True)
    assert r.returncode == 0 and "5 of 5 tasks to run" in r.stdout, r.stdout + r.stderr
    for t, s in zip(tasks, states):
        with open(os.path.join(t.directory, T.LOG)) as f:
            log = f.read().split()
        # a resumed task keeps the log of its first part
        assert log == (["started", "stopped", "resumed"] if s == "resumable" else ["started"])


def test_local_leaves_alone_a_task_another_runner_holds(tmp_path):
    fake = fake_torvel(tmp_path)
    tasks = split(example_dir(tmp_path, "villin"), tmp_path / "camp", seeds=2)
    held = T.lock_task(tasks[0].directory)
    assert held is not None and T.lock_task(tasks[0].directory) is None
    env = dict(os.environ, FAKE_TORVEL_SECONDS="0")
    launcher = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "torvel-kit")
    r = subprocess.run([launcher, "batch", "local", str(tmp_path / "camp"), "--torvel", fake],
                       env=env, capture_output=True, text=True)
    assert r.returncode == 1 and f"{tasks[0].name}: left alone, running elsewhere" in r.stdout, r.stdout
    assert [T.task_state(t).kind for t in tasks] == ["not started", "finished"]
    held.close()
    r = subprocess.run([launcher, "batch", "local", str(tmp_path / "camp"), "--torvel", fake],
                       env=env, capture_output=True, text=True)
    assert r.returncode == 0 and "1 of 2 tasks to run" in r.stdout, r.stdout


@needs_torvel
@needs_skelvin
def test_merge_reports_the_failed_task_and_merges_the_rest(tmp_path):
    tasks = split(tiny_template_run(tmp_path), tmp_path / "camp")
    broken = tasks[1]
    seq_stru = break_task(broken)
    r = kit("batch", "local", tmp_path / "camp", "-j", 2)
    assert r.returncode == 1 and "3 of 4 tasks finished" in r.stdout
    assert f"{broken.name}: failed (status 2): " in r.stdout and "seq.stru" in r.stdout

    r = kit("batch", "merge", tmp_path / "camp")
    assert r.returncode == 1
    assert f"{broken.name}: left out: failed (status 2)" in r.stderr
    assert "1 of 4 tasks missing" in r.stderr
    out = tmp_path / "camp" / "decoys"
    rows = [ln.split("\t") for ln in (out / "summary.tsv").read_text().splitlines()]
    assert rows[0] == ["task", "template", "seed", "decoys", "lowest_energy", "best_rmsd"]
    good = [t for t in tasks if t is not broken]
    assert [row[0] for row in rows[1:]] == [t.name for t in good]
    listed = (out / "list").read_text().split("\n")[1:-1]
    for t, row in zip(good, rows[1:]):
        traj = reader.read_trajectory(os.path.join(t.directory, f"trajs{t.template}"))
        assert row[1:4] == [str(t.template), str(t.seed), str(len(traj))]
        assert float(row[4]) == pytest.approx(traj.energy.min(), abs=0.05)
        assert float(row[5]) == pytest.approx(traj.rmsd.min(), abs=5e-4)
        mine = [n for n in listed if n.startswith(t.name + "/")]
        assert len(mine) == len(traj) and all((out / n).is_file() for n in mine)
    assert not (out / broken.name).exists()
    res = subprocess.run([SKELVIN, ".", "list"], cwd=out, capture_output=True, text=True)
    assert res.returncode == 0 and f"Number of PDBs: {len(listed):5d}" in res.stdout, res.stdout + res.stderr

    # with the task repaired and run, the merge takes every task
    with open(os.path.join(broken.directory, "seq.stru"), "w") as f:
        f.write(seq_stru)
    assert kit("batch", "local", tmp_path / "camp").returncode == 0
    r = kit("batch", "merge", tmp_path / "camp", "--lowest", 3)
    assert r.returncode == 0, r.stderr
    rows = (out / "summary.tsv").read_text().splitlines()[1:]
    assert len(rows) == 4 and all(row.split("\t")[3] == "3" for row in rows)
    assert len((out / "list").read_text().splitlines()) == 1 + 12
    assert len(os.listdir(out / good[0].name)) == 3


@pytest.mark.parametrize("limit, seconds", [("10", 600), ("5:30", 330), ("2:00:00", 7200), ("1-0", 86400),
                                            ("1-2:30", 95400), ("1-2:3:4", 93784), ("infinite", None)])
def test_time_limits_read_as_sbatch_reads_them(limit, seconds):
    from torvel_kit.batch.slurm import time_limit_seconds
    assert time_limit_seconds(limit) == seconds


def test_slurm_script_refuses_a_limit_inside_the_stop_time(tmp_path):
    fake = fake_torvel(tmp_path)
    split(example_dir(tmp_path, "villin"), tmp_path / "camp", seeds=2)
    r = kit("batch", "slurm", tmp_path / "camp", "--time", "4", "--no-submit", "--torvel", fake)
    assert r.returncode == 2 and "--stop-before" in r.stderr
    assert not (tmp_path / "camp" / "batch.sbatch").exists()
    r = kit("batch", "slurm", tmp_path / "camp", "--time", "4", "--stop-before", "60", "--no-submit",
            "--torvel", fake, "--max-running", 1)
    assert r.returncode == 0, r.stderr
    script = (tmp_path / "camp" / "batch.sbatch").read_text()
    assert "#SBATCH --array=1-2%1\n" in script and "#SBATCH --signal=B:USR1@60\n" in script
    assert f"torvel={fake}\n" in script


def test_merge_leaves_out_a_finished_task_whose_files_are_not_of_one_run(tmp_path):
    from conftest import random_chain, write_run
    import numpy as np
    tasks = split(example_dir(tmp_path, "villin"), tmp_path / "camp", seeds=2)
    rng = np.random.default_rng(8)
    for t in tasks:
        write_run(t.directory, ["ALA"] * 10, {s: (-np.arange(5.0), np.stack([random_chain(rng, 10) for _ in range(5)]))
                                              for s in (1, 2)})
        T.record_status(t.directory, 0)
    stale = os.path.join(tasks[1].directory, "trajs1")
    os.utime(stale, (time.time() - 3600,) * 2)     # left by an earlier run of the task
    r = kit("batch", "merge", tmp_path / "camp")
    assert r.returncode == 1
    assert f"{tasks[1].name}: left out: finished, but its decoys cannot be read: {stale}: older than" in r.stderr
    rows = (tmp_path / "camp" / "decoys" / "summary.tsv").read_text().splitlines()[1:]
    assert [row.split("\t")[0] for row in rows] == [tasks[0].name] and rows[0].split("\t")[3] == "5"
