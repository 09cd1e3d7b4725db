"""Shared fixtures: the built programs, a short real run of the bundled villin example, and a
writer of small hand-made run directories in the programs' layouts."""

import os
import shutil
import subprocess
import sys
import time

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


def starting_time(seconds=None):
    """A time as torvel writes it in out.d (local time, to the second)."""
    return time.strftime("%a %b %e %H:%M:%S %Y", time.localtime(seconds))


def write_report(d, temperatures, started, ncycle_real=None):
    """out.d: the starting-time line, the exchange table and, when ncycle_real is given, the end of
    a finished report (ncycle_real= and the ending-time line)."""
    with open(os.path.join(d, "out.d"), "w") as f:
        f.write(f" starting time: {started}\n")
        f.write(" -------------- E_final, Na_swap/Nt_swap ---------\n")
        f.write(" i  T(i) final_E(i)  Nsa(i)  Nst(i)  Nsa(i)/Nst(i)\n")
        for i, t in enumerate(temperatures, start=1):
            f.write(f"{i:4d}{t:7.2f}{-100.0:8.1f}{5.0:15.1f}{10.0:15.1f}{0.5:11.6f}\n")
        f.write("\n")
        if ncycle_real is not None:
            f.write(f" ncycle_max= {ncycle_real}\n ncycle_real= {ncycle_real}\n\n ending time: {started}\n")


def write_run(d, names, slots, temperatures=None, tfirst=1, tlast=1, finished=True):
    """A run directory with in.dd, rmsinp, seq.stru, one trajectory per slot (slots: dict slot ->
    (energies (F,), xyz (F, L, 3))) and an out.d holding its starting time, the exchange table and,
    when finished, ncycle_real= F and the ending time."""
    started = starting_time()    # before any output, as torvel writes it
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
    write_report(d, temps, started, F if finished else None)
    return d


def template_frame_text(xyz, energy, rmsd, rmsd_bin, i_tr, cycle):
    out = [f"{len(xyz):8d} {energy:10.1f}{rmsd:8.3f}{rmsd_bin:8d}{i_tr:8d}{cycle:8d}"]
    out += [f"{x:10.3f} {y:10.3f} {z:10.3f}" for x, y, z in xyz]
    return "\n".join(out) + "\n"


def trajinfo_text(n_kept, n_examined):
    """trajinfoK.dat with its three count lines (per bin, then the total) and the table heading."""
    def row(label, values):
        return f"{label:<6s}" + "".join(f"{v:7d}" for v in values) + "\n"
    return (row("Bin", range(len(n_kept))) + row("n_dcy", list(n_kept) + [sum(n_kept)]) +
            row("n_all", list(n_examined) + [sum(n_examined)]) +
            "\n No.   i_tr0   i_tr   RMSD   NHBPCT NHOND  SECPCT Alpha Beta\n")


def write_template_run(d, names, templates, tfirst, tlast, bin_width=0.5, finished=True):
    """A template-mode run directory: in.dd (initialinput 2, templates tfirst..tlast, 4 RMSD bins of
    bin_width), rmsinp, seq.stru, and for each finished template K (templates: dict K -> (energies
    (F,), xyz (F, L, 3), RMSD (F,))) trajsK and trajinfoK.dat counting its F decoys as kept;
    the other templates of tfirst..tlast get an empty trajsK, as torvel opens them at its start."""
    started = starting_time()
    os.makedirs(d, exist_ok=True)
    L = len(names)
    in_dd = IN_DD.format(ncycle=10, n_rep=4, initialinput=2, tfirst=tfirst, tlast=tlast)
    with open(os.path.join(d, "in.dd"), "w") as f:
        f.write(in_dd.replace("20 0.5 5", f"4 {bin_width} 5"))
    with open(os.path.join(d, "rmsinp"), "w") as f:
        f.write(f"    1 {L}\n{L}\ntest\n")
    with open(os.path.join(d, "seq.stru"), "w") as f:
        f.write("    1\n" + "".join(f"{i + 1:5d}   {n:3s}{1:5d}\n" for i, n in enumerate(names)))
    for k in range(tfirst, tlast + 1):
        with open(os.path.join(d, f"trajs{k}"), "w") as f:
            if k not in templates:
                continue
            energies, xyz, rmsd = templates[k]
            bins = np.minimum((np.asarray(rmsd) / bin_width).astype(int), 3)
            for n in range(len(energies)):
                f.write(template_frame_text(xyz[n], energies[n], rmsd[n], bins[n], n + 1, 2 * n + 1))
        if k in templates:
            kept = np.bincount(bins, minlength=4)
            with open(os.path.join(d, f"trajinfo{k}.dat"), "w") as f:
                f.write(trajinfo_text(kept, 3 * kept))
    write_report(d, [1.5, 1.8, 2.2, 2.6], started, 10 if finished else None)
    return d


def random_chain(rng, L, step=3.8):
    """A self-avoiding-ish random walk of C-alpha spacing."""
    v = rng.normal(size=(L, 3))
    v /= np.linalg.norm(v, axis=1)[:, None]
    return np.cumsum(step * v, axis=0)
