"""Run directories whose report and trajectories are not of one run are refused, naming the file
out of step; a run not yet ended is read when its files agree; no frames is never a success."""

import os
import re
import time

import numpy as np
import pytest

from conftest import frame_text, kit, starting_time, template_frame_text, write_report, write_run, write_template_run
from torvel_kit import reader

L = 5
NAMES = ["ALA", "GLY", "SER", "LEU", "TRP"]


def _frames(F, seed=0):
    rng = np.random.default_rng(seed)
    return -100.0 - np.arange(F), rng.normal(scale=4.0, size=(F, L, 3))


# a template that kept no decoy
EMPTY = (np.zeros(0), np.zeros((0, L, 3)), np.zeros(0))


def normal_run(d, F=4, finished=True):
    """Slots 1..3 (trajs1, fort.32, fort.33), F frames each."""
    return write_run(d, NAMES, {s: _frames(F, s) for s in (1, 2, 3)}, finished=finished)


def template_run(d, finished=True, done=(2, 3)):
    """Templates 2..3; those in `done` have finished with 2 kept decoys each."""
    tpl = {k: _frames(2, k) + (np.array([0.4, 1.3]),) for k in done}
    return write_template_run(d, NAMES, tpl, 2, 3, finished=finished)


def path(d, name):
    return os.path.join(d, name)


def cut_lines(d, name, keep):
    with open(path(d, name)) as f:
        lines = f.read().splitlines(keepends=True)
    with open(path(d, name), "w") as f:
        f.write("".join(lines[:keep]))


def append(d, name, text):
    with open(path(d, name), "a") as f:
        f.write(text)


def age(d, name, seconds=3600):
    t = time.time() - seconds
    os.utime(path(d, name), (t, t))


def drop_line(d, name, first):
    with open(path(d, name)) as f:
        lines = [ln for ln in f.read().splitlines(keepends=True) if not ln.strip().startswith(first)]
    with open(path(d, name), "w") as f:
        f.write("".join(lines))


def user_rerun_case(d):
    """A finished run, then torvel started again on a damaged input: out.d cut to a stub with a
    new starting time, trajs1 emptied, fort.32 and fort.33 left from the earlier run."""
    normal_run(d)
    for name in ("fort.32", "fort.33"):
        age(d, name, 7200)
    open(path(d, "trajs1"), "w").close()
    with open(path(d, "out.d"), "w") as f:
        f.write(f" starting time: {starting_time()}\n Target: test\n")


def long_chain_not_ended(d):
    """A chain of 170 residues, for which torvel runs 10 slots more than in.dd's N_rep of 3, so
    that 8 slots are written; out.d holds no exchange table yet."""
    rng = np.random.default_rng(3)
    write_run(d, ["ALA"] * 170, {s: (-np.arange(4.0), rng.normal(size=(4, 170, 3))) for s in range(1, 9)})
    with open(path(d, "in.dd")) as f:
        lines = f.read().splitlines()
    lines[1] = "7 4 5 3 1"
    with open(path(d, "in.dd"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(path(d, "out.d")) as f:
        start = f.readline()
    with open(path(d, "out.d"), "w") as f:
        f.write(start)                          # the starting time alone


# (case, build(d), file named in the error or None, text of the error or of the note)
CASES = [
    ("finished run", normal_run, None, None),
    ("no report", lambda d: (normal_run(d), os.remove(path(d, "out.d"))), "out.d", "report is missing"),
    ("report without its starting time", lambda d: (normal_run(d), drop_line(d, "out.d", "starting time")),
     "out.d", "starting time"),
    ("trajectory of a slot missing", lambda d: (normal_run(d), os.remove(path(d, "fort.33"))),
     "fort.33", "slot 3 is missing .the run's 3 slots write trajs1, fort.32, fort.33"),
    ("trajectory ends inside a frame", lambda d: (normal_run(d), append(d, "fort.32", "       5    -1.0\n")),
     "fort.32", "ends inside frame 5"),
    ("last line cut short", lambda d: (normal_run(d), cut_lines(d, "trajs1", 23), append(d, "trajs1", "    1.2")),
     "trajs1", "ends inside frame 4"),
    ("one slot a frame short", lambda d: (normal_run(d), cut_lines(d, "fort.33", 18)),
     "fort.33", "holds 3 frames, but out.d reports 4"),
    ("report of another run", lambda d: (normal_run(d), write_report(d, [1.5, 1.8, 2.2], starting_time(), 6)),
     "out.d", "every trajectory holds 4 frames"),
    ("trajectory older than the report", lambda d: (normal_run(d), age(d, "fort.32")),
     "fort.32", "older than out.d's starting time"),
    ("trajectory this in.dd does not write", lambda d: (normal_run(d), append(d, "fort.38", "")),
     "fort.38", "not written by this run"),
    ("template statistics in a normal run", lambda d: (normal_run(d), append(d, "trajinfo1.dat", "")),
     "trajinfo1.dat", "not written by this run"),
    ("the user's rerun over a finished run", user_rerun_case, "fort.32", "older than out.d's starting time"),
    ("no frames", lambda d: normal_run(d, F=0), "", "no frames to read: out.d reports 0 completed cycles"),
    ("run not ended", lambda d: normal_run(d, finished=False), None, "run not ended .*reading the 4 cycles"),
    ("run not ended, a cycle being written", lambda d: (
        normal_run(d, finished=False), append(d, "torvel.ckpt", ""),
        append(d, "trajs1", frame_text(np.zeros((L, 3)), -1.0, 5, 5)),
        append(d, "fort.32", frame_text(np.zeros((L, 3)), -1.0, 5, 5)[:30])),
     None, r"torvel.ckpt present\): reading the 4 cycles"),
    ("run not ended, slots two cycles apart", lambda d: (normal_run(d, finished=False), cut_lines(d, "fort.33", 12)),
     "fort.33", "holds 2 frames while trajs1 holds 4"),
    ("run not ended, no cycle yet", lambda d: normal_run(d, F=0, finished=False), "", "no cycle has completed yet"),
    ("long chain: more slots than in.dd's N_rep", long_chain_not_ended, None, "reading the 4 cycles"),
    ("finished template run", template_run, None, None),
    ("decoys and template statistics disagree", lambda d: (template_run(d), cut_lines(d, "trajs3", 6)),
     "trajs3", "holds 1 decoys, but trajinfo3.dat counts 2 kept"),
    ("template statistics missing", lambda d: (template_run(d), os.remove(path(d, "trajinfo3.dat"))),
     "trajinfo3.dat", "statistics of template 3 are missing"),
    ("template run not ended", lambda d: template_run(d, finished=False, done=(2,)), None,
     r"decoys of the finished templates \(2\)"),
    ("decoys without their statistics", lambda d: (
        template_run(d, finished=False, done=(2,)),
        append(d, "trajs3", template_frame_text(np.zeros((L, 3)), -1.0, 0.5, 1, 1, 1))),
     "trajs3", "holds 1 decoys without trajinfo3.dat"),
    ("slot trajectory in a template run", lambda d: (template_run(d), append(d, "fort.32", "")),
     "fort.32", "not written by this run"),
    ("template outside the run's templates", lambda d: (template_run(d), append(d, "trajs5", "")),
     "trajs5", "templates 2..3"),
    ("no template kept a decoy", lambda d: write_template_run(d, NAMES, {k: EMPTY for k in (2, 3)}, 2, 3),
     "", "no decoys to read: no template kept a decoy"),
]


@pytest.mark.parametrize("build, named, text", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_report_and_trajectories_of_one_run(tmp_path, build, named, text):
    d = str(tmp_path / "run")
    build(d)
    run = reader.Run(d)
    if named is None:
        state = run.check()
        assert state.finished == (text is None)
        if text is None:
            assert state.note == ""
        else:
            assert re.search(text, state.note), state.note
        # what the commands read: the frames every slot (every finished template) holds
        fr = run.frames()
        assert len(fr["energy"]) == sum(state.frames.values()) > 0
        return
    with pytest.raises(reader.RunFileError) as e:
        run.check()
    message = str(e.value)
    assert message.startswith(path(d, named).rstrip("/")), message
    assert re.search(text, message), message


@pytest.mark.parametrize("command", [
    ["export", "{run}", "{out}/x.pdb"],
    ["decoys", "{run}", "{out}/decoys"],
    ["metrics", "{run}"],
    ["cluster", "{run}", "{out}/best"],
    ["plot", "{run}", "{out}/plots"],
])
def test_every_command_refuses_files_of_two_runs(tmp_path, command):
    d = str(tmp_path / "run")
    user_rerun_case(d)
    r = kit(*[a.format(run=d, out=tmp_path) for a in command])
    assert r.returncode == 2 and r.stdout == ""
    lines = r.stderr.splitlines()
    assert len(lines) == 1 and "fort.32: older than out.d's starting time" in lines[0], r.stderr
    assert sorted(os.listdir(tmp_path)) == ["run"]          # nothing written


def test_plot_of_a_run_not_yet_made_is_an_error(tmp_path):
    d = str(tmp_path / "run")
    normal_run(d)
    for name in os.listdir(d):
        if name not in ("in.dd", "rmsinp", "seq.stru"):
            os.remove(path(d, name))
    r = kit("plot", d, tmp_path / "plots")
    assert r.returncode == 2 and "out.d: the run's report is missing" in r.stderr
    assert not (tmp_path / "plots").exists()


def test_a_run_not_ended_is_read_with_one_line_saying_so(tmp_path):
    d = str(tmp_path / "run")
    normal_run(d, finished=False)
    append(d, "trajs1", frame_text(np.zeros((L, 3)), -1.0, 5, 5))      # slot 1 has begun cycle 5
    r = kit("export", d, tmp_path / "x.pdb")
    assert r.returncode == 0, r.stderr
    assert r.stderr.count("\n") == 1 and "run not ended" in r.stderr and "reading the 4 cycles" in r.stderr
    assert "4 models of slot 1 (trajs1)" in r.stdout
