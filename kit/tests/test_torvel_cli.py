"""torvel's command line: help and version, progress lines and the budget-end line on standard
error only, standard output and out.d unchanged by --progress."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import REPO, TORVEL, example_dir, needs_torvel, set_in_dd

PROGRESS = re.compile(r"^torvel: cycle (\d+) of (\d+), processor time \d+\.\d s of \d+\.\d s, "
                      r"(about \d+ s|about \d+ min|about \d+\.\d h) left, "
                      r"lowest energy -?\d+\.\d, slot 1 acceptance [01]\.\d{3}$")


def project_version():
    with open(os.path.join(REPO, "CMakeLists.txt")) as f:
        return re.search(r"project\(torvel_suite VERSION ([\d.]+)", f.read()).group(1)


@needs_torvel
@pytest.mark.parametrize("args,status,stream,text", [
    (["--help"], 0, "stdout", "usage: torvel [--progress]"),
    (["-h"], 0, "stdout", "in.dd"),
    (["--version"], 0, "stdout", "torvel {version}\n"),
    (["--bogus"], 2, "stderr", "torvel: unknown argument '--bogus'"),
])
def test_help_version_and_wrong_argument(tmp_path, args, status, stream, text):
    r = subprocess.run([TORVEL, *args], cwd=tmp_path, capture_output=True, text=True)
    assert r.returncode == status
    assert text.format(version=project_version()) in getattr(r, stream)
    assert not os.listdir(tmp_path)    # nothing read, nothing written


def clock_free(text):
    """Output without the values that depend on the clock (times and processor hours)."""
    return re.sub(r"(starting time:|ending time:|hour_real=).*", r"\1", text)


def run_example(d, *args):
    return subprocess.run([TORVEL, *args], cwd=d, capture_output=True, text=True)


@needs_torvel
def test_progress_changes_no_output(tmp_path):
    outs = []
    for name, args in (("plain", []), ("progress", ["--progress"])):
        d = example_dir(tmp_path, name)
        set_in_dd(os.path.join(d, "in.dd"), 2, "7 6 2 6 1")
        r = run_example(d, *args)
        assert r.returncode == 0
        files = {f: open(os.path.join(d, f), "rb").read() for f in ("trajs1", "fort.32", "fort.36")}
        outs.append((clock_free(r.stdout), clock_free(open(os.path.join(d, "out.d")).read()), files, r.stderr))
    (so1, od1, f1, err1), (so2, od2, f2, err2) = outs
    assert so1 == so2 and od1 == od2 and f1 == f2
    assert err1 == ""
    lines = err2.splitlines()
    assert lines and all(PROGRESS.match(ln) for ln in lines)
    first = PROGRESS.match(lines[0])
    assert first.group(1) == "1" and first.group(2) == "6"


@needs_torvel
def test_budget_end_is_said_on_standard_error(tmp_path):
    d = example_dir(tmp_path)
    set_in_dd(os.path.join(d, "in.dd"), 1, "0.0000005")       # under 2 ms of processor time
    r = run_example(d)
    assert r.returncode == 0
    lines = r.stderr.splitlines()
    assert len(lines) == 1
    m = re.match(r"torvel: the processor-time budget \(\S+ h\) ended the run after (\d+) of 600 cycles", lines[0])
    assert m
    report = open(os.path.join(d, "out.d")).read()
    assert f" ncycle_real= {m.group(1)}\n" in report
    # a complete run says nothing on standard error
    d2 = example_dir(tmp_path, "complete")
    set_in_dd(os.path.join(d2, "in.dd"), 2, "7 2 1 4 1")
    r2 = run_example(d2)
    assert r2.returncode == 0 and r2.stderr == ""
