"""Shared fixtures: the built programs, a short real run of the bundled villin example, and a
writer of small hand-made run directories in the programs' layouts."""

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

KIT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO = os.path.dirname(KIT)
sys.path.insert(0, KIT)

BUILD = os.environ.get("TORVEL_BUILD", os.path.join(REPO, "build", "release"))
TORVEL = os.path.join(BUILD, "torvel", "torvel")
SKELVIN = os.path.join(BUILD, "skelvin", "skelvin")
LAUNCHER = os.path.join(KIT, "torvel-kit")

needs_torvel = pytest.mark.skipif(not os.access(TORVEL, os.X_OK), reason="torvel is not built")
needs_skelvin = pytest.mark.skipif(not os.access(SKELVIN, os.X_OK), reason="skelvin is not built")
needs_tmscore = pytest.mark.skipif(shutil.which("TMscore") is None, reason="TMscore (tm-align) missing")


def tm_engines():
    """The TM-score searches to test: the numpy one, and the compiled one once it is built."""
    from torvel_kit import geometry
    built = geometry.tm_library() is not None
    return ["numpy", pytest.param("compiled", marks=pytest.mark.skipif(not built, reason="libtorvel_tm is not built"))]


def kit(*args, cwd=None):
    """Runs the torvel-kit launcher; returns the completed process."""
    return subprocess.run([LAUNCHER, *map(str, args)], capture_output=True, text=True, cwd=cwd)


def set_in_dd(path, record, text):
    """Replaces the values of one in.dd record (1-based line; the example keeps one record per line)."""
    with open(path) as f:
        lines = f.read().splitlines()
    lines[record - 1] = text
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def example_dir(tmp, name="villin", example="villin"):
    """A copy of a bundled example in tmp/name."""
    d = os.path.join(str(tmp), name)
    shutil.copytree(os.path.join(REPO, "examples", example), d)
    return d


@pytest.fixture(scope="session")
def villin_run(tmp_path_factory):
    """The villin example, 40 cycles of 12 slots (8 written), run once for the whole session."""
    if not os.access(TORVEL, os.X_OK):
        pytest.skip("torvel is not built")
    d = example_dir(tmp_path_factory.mktemp("run"))
    set_in_dd(os.path.join(d, "in.dd"), 2, "7 40 5 12 1")
    subprocess.run([TORVEL], cwd=d, check=True, capture_output=True)
    return d


# ----------------------------------------------------------------------------------------------
# Hand-made run directories

IN_DD = """0.05
7 {ncycle} 5 {n_rep} 1
1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 2.0
100.0 1.5 12.0 0.0 0.0 5 4.0
0.5 0.1 2 0
20 0.5 5
{initialinput} {tfirst} {tlast} 0
"""


def frame_text(xyz, energy, cycle, icycle):
    L = len(xyz)
    out = [f"{L:8d} {energy:10.1f}{cycle:8d}{icycle:8d}"]
    out += [f"{x:10.3f} {y:10.3f} {z:10.3f}" for x, y, z in xyz]
    return "\n".join(out) + "\n"


def write_run(d, names, slots, temperatures=None, tfirst=1, tlast=1):
    """A run directory with in.dd, rmsinp, seq.stru, one trajectory per slot (slots: dict slot ->
    (energies (F,), xyz (F, L, 3))) and an out.d holding the exchange table."""
    os.makedirs(d, exist_ok=True)
    L = len(names)
    n_rep = max(slots) if slots else 1
    F = len(next(iter(slots.values()))[0]) if slots else 0
    with open(os.path.join(d, "in.dd"), "w") as f:
        f.write(IN_DD.format(ncycle=F, n_rep=n_rep, initialinput=1, tfirst=tfirst, tlast=tlast))
    with open(os.path.join(d, "rmsinp"), "w") as f:
        f.write(f"    1 {L}\n{L}\ntest\n")
    with open(os.path.join(d, "seq.stru"), "w") as f:
        f.write("    1\n" + "".join(f"{i + 1:5d}   {n:3s}{1:5d}\n" for i, n in enumerate(names)))
    for s, (energies, xyz) in slots.items():
        name = f"trajs{tfirst + s - 1}" if s <= tlast - tfirst + 1 else f"fort.{30 + s}"
        with open(os.path.join(d, name), "w") as f:
            for k in range(len(energies)):
                f.write(frame_text(xyz[k], energies[k], k + 1, k + 1))
    temps = temperatures if temperatures is not None else [1.5 * 1.2 ** i for i in range(n_rep)]
    with open(os.path.join(d, "out.d"), "w") as f:
        f.write(" -------------- E_final, Na_swap/Nt_swap ---------\n")
        f.write(" i  T(i) final_E(i)  Nsa(i)  Nst(i)  Nsa(i)/Nst(i)\n")
        for i, t in enumerate(temps, start=1):
            f.write(f"{i:4d}{t:7.2f}{-100.0:8.1f}{5.0:15.1f}{10.0:15.1f}{0.5:11.6f}\n")
        f.write("\n")
    return d


def random_chain(rng, L, step=3.8):
    """A self-avoiding-ish random walk of C-alpha spacing."""
    v = rng.normal(size=(L, 3))
    v /= np.linalg.norm(v, axis=1)[:, None]
    return np.cumsum(step * v, axis=0)
