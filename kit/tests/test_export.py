"""Export: the files open in gemmi and mdtraj with the trajectory's frames, names and coordinates;
selections; the command line's errors."""

import os

import gemmi
import numpy as np
import pytest

from conftest import kit, write_run
from torvel_kit import reader


@pytest.mark.parametrize("ext", ["pdb", "cif"])
def test_round_trip_gemmi(villin_run, tmp_path, ext):
    out = tmp_path / f"t.{ext}"
    r = kit("export", villin_run, out)
    assert r.returncode == 0, r.stderr
    run = reader.Run(villin_run)
    t = run.trajectory(1)
    st = gemmi.read_structure(str(out))
    assert len(st) == len(t)
    for m in (0, len(t) - 1):
        chain = st[m]["A"]
        assert [res.name for res in chain] == run.sequence.names
        assert [res.seqid.num for res in chain] == list(range(1, 36))
        xyz = np.array([[res[0].pos.x, res[0].pos.y, res[0].pos.z] for res in chain])
        assert np.array_equal(xyz, t.xyz[m])   # same three decimals both sides


def test_round_trip_mdtraj(villin_run, tmp_path):
    md = pytest.importorskip("mdtraj")
    out = tmp_path / "t.pdb"
    assert kit("export", villin_run, out).returncode == 0
    t = reader.Run(villin_run).trajectory(1)
    traj = md.load(str(out))
    assert traj.n_frames == len(t) and traj.n_residues == 35
    assert np.allclose(traj.xyz * 10.0, t.xyz, atol=6e-4)   # mdtraj holds nanometres in float32


def test_frame_values_in_pdb_remarks_and_cif_items(villin_run, tmp_path):
    run = reader.Run(villin_run)
    t = run.trajectory(2)
    pdb, cif = tmp_path / "s.pdb", tmp_path / "s.cif"
    assert kit("export", villin_run, pdb, "--slot", 2, "--lowest", 3).returncode == 0
    assert kit("export", villin_run, cif, "--slot", 2, "--lowest", 3).returncode == 0
    lowest = np.argsort(t.energy, kind="stable")[:3]
    remarks = [ln for ln in pdb.read_text().splitlines() if ln.startswith("REMARK 250 MODEL")]
    assert len(remarks) == 3
    for ln, i in zip(remarks, lowest):
        items = dict(kv.split("=") for kv in ln.split()[4:])
        assert int(items["slot"]) == 2 and int(items["cycle"]) == t.ncycle_real[i]
        assert float(items["energy"]) == t.energy[i]
        assert float(items["temperature"]) == run.report.temperature[1]
    doc = gemmi.cif.read(str(cif))
    table = doc.sole_block().find("_torvel_frame.", ["model_num", "cycle", "energy"])
    assert [int(row[1]) for row in table] == list(t.ncycle_real[lowest])
    assert [float(row[2]) for row in table] == list(t.energy[lowest])


def test_cycle_range(villin_run, tmp_path):
    out = tmp_path / "c.pdb"
    assert kit("export", villin_run, out, "--cycles", "5:9").returncode == 0
    st = gemmi.read_structure(str(out))
    assert len(st) == 5


@pytest.mark.parametrize("args,message", [
    (["export"], "required"),
    (["export", "{run}", "x.pdb", "--slot", "9"], "slot 9 has no trajectory"),
    (["export", "{run}", "x.pdb", "--cycles", "5"], "A:B"),
    (["export", "{run}", "x.pdb", "--lowest", "0"], "positive"),
    (["export", "{run}", "x.pdb", "--bogus"], "unrecognized"),
    (["export", "/nonexistent/run", "x.pdb"], "a run directory"),
    (["metrics", "{run}", "--reference", "/nonexistent.pdb"], "missing"),
    (["nothing"], "invalid choice"),
])
def test_wrong_arguments_are_one_line_and_status_2(villin_run, tmp_path, args, message):
    r = kit(*[a.format(run=villin_run) for a in args], cwd=tmp_path)
    assert r.returncode == 2
    lines = r.stderr.splitlines()
    assert len(lines) == 1 and message in lines[0] and lines[0].startswith("torvel-kit")


def test_every_subcommand_has_help():
    for cmd in ("export", "decoys", "metrics", "cluster", "plot"):
        r = kit(cmd, "--help")
        assert r.returncode == 0 and "usage: torvel-kit " + cmd in r.stdout


def test_coordinates_too_wide_for_pdb(tmp_path):
    xyz = np.zeros((1, 2, 3))
    xyz[0, 1, 0] = -12345.5
    d = write_run(str(tmp_path / "run"), ["ALA", "GLY"], {1: (np.array([-1.0]), xyz)})
    r = kit("export", d, tmp_path / "w.pdb")
    assert r.returncode == 2 and "mmCIF" in r.stderr
    assert kit("export", d, tmp_path / "w.cif").returncode == 0


def _template_run(d):
    """Templates 2 and 3 with 3 kept decoys each: energies, RMSD to the reference, cycles 1, 3, 5."""
    from conftest import write_template_run
    rng = np.random.default_rng(2)
    tpl = {k: (-10.0 * k - np.arange(3), rng.normal(scale=4.0, size=(3, 4, 3)), np.array([0.3, 0.8, 1.6]))
           for k in (2, 3)}
    return write_template_run(d, ["ALA", "GLY", "SER", "LEU"], tpl, 2, 3)


@pytest.mark.parametrize("mode, args, status, message", [
    ("slot", ["x.xyz"], 2, "x.xyz: expected a file name ending in .pdb (PDB), .cif or .mmcif"),
    ("slot", ["x.pdb", "--cycles", "100:200"], 2, "--cycles 100:200: no frame of slot 1 (trajs1) lies in those "
     "cycles (its frames are of cycles 1..4)"),
    ("slot", ["x.pdb", "--cycles", "3:2"], 2, "A at most B"),
    ("slot", ["x.pdb", "--template", "2"], 2, "is a normal-mode run, without templates: choose a slot with --slot K"),
    ("slot", ["x.pdb", "--lowest", "9"], 0, "--lowest 9: slot 1 (trajs1) holds 4 frames; taking all 4"),
    ("template", ["x.pdb", "--slot", "2"], 2, "keeps its decoys per template, not per slot: choose one with "
     "--template K (templates of"),
    ("template", ["x.pdb", "--template", "5"], 2, "template 5 has no decoys"),
    ("template", ["x.pdb", "--template", "3", "--cycles", "9:"], 2, "no frame of template 3 (trajs3)"),
])
def test_selection_errors_and_notes_are_one_line(tmp_path, mode, args, status, message):
    d = str(tmp_path / "run")
    if mode == "slot":
        rng = np.random.default_rng(1)
        write_run(d, ["ALA", "GLY", "SER"], {1: (-np.arange(4.0), rng.normal(size=(4, 3, 3)))})
    else:
        _template_run(d)
    r = kit("export", d, *args, cwd=tmp_path)
    assert r.returncode == status, r.stderr
    lines = r.stderr.splitlines()
    assert len(lines) == 1 and message in lines[0], r.stderr
    assert os.path.exists(tmp_path / "x.pdb") == (status == 0)


@pytest.mark.parametrize("ext", ["pdb", "cif"])
def test_template_decoys_say_template_and_their_own_cycle(tmp_path, ext):
    d = _template_run(str(tmp_path / "run"))
    out = tmp_path / f"t3.{ext}"
    r = kit("export", d, out, "--template", 3, "--lowest", 2)
    assert r.returncode == 0, r.stderr
    assert f"{out}: 2 models of template 3 (trajs3), 4 residues" in r.stdout
    t = reader.Run(d).template_trajectory(3)
    lowest = np.argsort(t.energy, kind="stable")[:2]
    if ext == "pdb":
        rows = [dict(kv.split("=") for kv in ln.split()[4:])
                for ln in out.read_text().splitlines() if ln.startswith("REMARK 250 MODEL")]
    else:
        table = gemmi.cif.read(str(out)).sole_block().find("_torvel_frame.", ["template", "cycle", "energy", "rmsd"])
        rows = [dict(zip(["template", "cycle", "energy", "rmsd"], row)) for row in table]
    assert [int(v["template"]) for v in rows] == [3, 3]
    assert [int(v["cycle"]) for v in rows] == list(t.icycle[lowest]) and list(t.icycle[lowest]) == [5, 3]
    assert [float(v["rmsd"]) for v in rows] == list(t.rmsd[lowest])
    # without --template: the run's first template, said on standard output
    r = kit("export", d, tmp_path / f"first.{ext}")
    assert r.returncode == 0 and "3 models of template 2 (trajs2)" in r.stdout
