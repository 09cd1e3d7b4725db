"""plot, cluster, decoys and report refuse an output folder holding files of an earlier run of the same
command; --force removes exactly those files, nothing else, and keeps the folder."""

import os

import numpy as np
import pytest

from conftest import kit, random_chain, write_run


@pytest.fixture
def small_run(tmp_path):
    rng = np.random.default_rng(4)
    frames = {s: (-50.0 - rng.random(6), np.stack([random_chain(rng, 12) for _ in range(6)])) for s in (1, 2)}
    return write_run(str(tmp_path / "run"), ["ALA"] * 12, frames)


@pytest.mark.parametrize("command, extra, old, other", [
    ("plot", [], ["funnel.png", "bins_4.png"], ["notes.txt", "mine.png"]),
    ("cluster", ["--models", "2"], ["model5.pdb"], ["model_old.pdb"]),
    ("decoys", [], ["decoy00015.pdb", "norm.dat"], ["README"]),
])
def test_earlier_files_of_the_command_are_refused_or_removed_with_force(small_run, tmp_path, command, extra, old,
                                                                         other):
    out = tmp_path / "out"
    out.mkdir()
    (out / "keep").mkdir()
    for name in old + other:
        (out / name).write_text("earlier\n")
    before = sorted(os.listdir(out))
    r = kit(command, small_run, out, *extra)
    assert r.returncode == 2
    lines = r.stderr.splitlines()
    assert len(lines) == 1 and f"holds {len(old)} files of an earlier '{command}'" in lines[0] and "--force" in lines[0]
    assert sorted(os.listdir(out)) == before and (out / old[0]).read_text() == "earlier\n"

    r = kit(command, small_run, out, *extra, "--force")
    assert r.returncode == 0, r.stderr
    assert f"removed {len(old)} files of an earlier '{command}'" in r.stdout
    names = set(os.listdir(out))
    # the old files of this command are gone unless written anew; the rest stays as it was
    assert all(name not in names or (out / name).read_text() != "earlier\n" for name in old)
    assert old[0] not in names
    assert all((out / name).read_text() == "earlier\n" for name in other) and (out / "keep").is_dir()


def test_an_empty_or_foreign_folder_needs_no_force(small_run, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    (out / "notes.txt").write_text("mine\n")
    assert kit("decoys", small_run, out).returncode == 0
    assert (out / "notes.txt").read_text() == "mine\n" and (out / "decoy00006.pdb").exists()


def test_a_second_report_into_its_folder_is_refused_until_forced(small_run, tmp_path):
    out = tmp_path / "report"
    assert kit("report", small_run, out, "--burn-in", "0").returncode == 0
    (out / "plots" / "mine.txt").write_text("mine\n")
    r = kit("report", small_run, out, "--burn-in", "0")
    assert r.returncode == 2 and "--force" in r.stderr
    r = kit("report", small_run, out, "--burn-in", "0", "--force")
    assert r.returncode == 0, r.stderr
    assert (out / "report.html").exists() and (out / "models" / "model1.pdb").exists()
    assert (out / "plots" / "mine.txt").read_text() == "mine\n"
