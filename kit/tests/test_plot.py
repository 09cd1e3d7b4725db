"""Figures: the arrays each one is drawn from, checked against the run's files; the PNG files
exist and are not empty."""

import os

import numpy as np

from conftest import kit, starting_time, template_frame_text, write_report
from torvel_kit import geometry, plot, reader, structure
from test_reader import TRAJINFO


def test_figures_from_a_real_run(villin_run, tmp_path):
    run = reader.Run(villin_run)
    ref = structure.init_dat_reference(f"{villin_run}/init.dat", run.length)
    made = plot.make_figures(run, str(tmp_path), ref)
    assert set(made) == {"energy", "acceptance", "exchange", "rmsd", "funnel", "rmsf"}
    for path, _ in made.values():
        assert os.path.getsize(path) > 1000
    rep = run.report
    e = made["energy"][1]
    assert e["slot"] == list(range(1, 9)) and np.array_equal(e["energy"][3], run.trajectory(4).energy)
    a = made["acceptance"][1]
    assert a["move"][0] == "move2a"
    assert a["move_ratio"][0] == rep.move_accepted[0] / rep.move_tried[0]
    assert np.isnan(a["move_ratio"][5])          # move8 is never tried
    assert np.allclose(a["slot_ratio"], rep.slot_accepted / rep.slot_tried)
    x = made["exchange"][1]
    assert len(x["pair"]) == 11 and np.allclose(x["ratio"], rep.swap_accepted[:11] / rep.swap_tried[:11])
    f = made["funnel"][1]
    assert len(f["rmsd"]) == 8 * 40
    assert np.allclose(f["rmsd"][:40], geometry.rmsd(run.trajectory(1).xyz, ref.xyz))
    assert np.array_equal(made["rmsd"][1]["rmsd"][0], f["rmsd"][:40])
    # fluctuation: a residue's RMS distance from its mean position over superposed frames
    r = made["rmsf"][1]["rmsf"]
    assert r.shape == (35,) and np.all(r > 0)
    best = [ln for ln in open(tmp_path / "best_model.pdb") if ln.startswith("ATOM")]
    assert len(best) == 35 and float(best[0][60:66]) > 0.0


def test_rmsf_of_a_rigid_motion_is_zero():
    rng = np.random.default_rng(5)
    base = rng.normal(size=(20, 3)) * 5
    frames = np.stack([base @ np.linalg.qr(rng.normal(size=(3, 3)))[0] + rng.normal(size=3) for _ in range(6)])
    frames[:, 7] += rng.normal(scale=1.0, size=(6, 3)) * (np.arange(6) % 2)[:, None]
    r, _ = geometry.rmsf(frames)
    assert r[7] == max(r) and r[7] > 0.3


def test_template_bins_figure(villin_run, tmp_path):
    d = tmp_path / "run"
    os.makedirs(d)
    for name in ("in.dd", "rmsinp", "seq.stru"):
        with open(os.path.join(villin_run, name)) as f:
            (d / name).write_text(f.read())
    lines = (d / "in.dd").read_text().splitlines()
    lines[6] = "2 3 3 0"
    (d / "in.dd").write_text("\n".join(lines) + "\n")
    started = starting_time()
    (d / "trajinfo3.dat").write_text(TRAJINFO)
    xyz = np.zeros((35, 3))
    xyz[:, 0] = 3.8 * np.arange(35)
    (d / "trajs3").write_text("".join(template_frame_text(xyz, -50.0 - n, r, int(r / 0.5), n + 1, 5 * n + 5)
                                      for n, r in enumerate([0.812, 0.955, 1.730])))
    write_report(d, [1.5, 2.0], started, 10)
    r = kit("plot", d, tmp_path / "png")
    assert r.returncode == 0, r.stderr
    assert os.path.getsize(tmp_path / "png" / "bins_3.png") > 1000
    data = plot.figure_data(reader.Run(str(d)))["bins_3"]
    assert list(data["kept"]) == [2, 0, 1] and list(data["examined"]) == [10, 4, 7]
    # bars at the centres of the RMSD bins in Angstrom: in.dd's bins of 0.5 Angstrom
    assert list(data["rmsd"]) == [0.25, 0.75, 1.25] and data["template"] == 3


def _bfactors(path):
    return np.array([float(ln[60:66]) for ln in open(path) if ln.startswith("ATOM")])


def test_plot_and_cluster_leave_out_the_same_first_half(villin_run, tmp_path):
    run = reader.Run(villin_run)
    rep = run.report
    data = plot.figure_data(run)
    r = data["rmsf"]
    assert (r["skip"], r["first"], r["last"], r["frames"]) == (20, 21, 40, 20)
    assert np.allclose(r["rmsf"], geometry.rmsf(run.trajectory(1).xyz[20:])[0])
    assert "20 frames of cycles 21\u201340, first 20 skipped" in plot.title("rmsf", r)
    assert plot.figure_data(run, skip=0)["rmsf"]["frames"] == 40
    # only the move types the run tried are drawn
    a = data["acceptance"]
    assert a["shown"] == [n for n, t in zip(rep.move_name, rep.move_tried) if t > 0]
    assert "move8" not in a["shown"] and len(a["shown"]) == 10
    assert plot.title("energy", data["energy"]) == "Energy per cycle, slots 1\u20138 (1 = coldest)"

    p = kit("plot", villin_run, tmp_path / "plots", "--reference", "init.dat")
    c = kit("cluster", villin_run, tmp_path / "best")
    assert p.returncode == 0 and c.returncode == 0, p.stderr + c.stderr
    assert "after cycle 20 (--skip-cycles)" in c.stdout
    # the same fluctuation in both: the B-factors of plot's best model and of cluster's first model
    b = _bfactors(tmp_path / "plots" / "best_model.pdb")
    assert np.array_equal(b, _bfactors(tmp_path / "best" / "model1.pdb"))
    assert np.allclose(b, np.round(np.minimum(8 * np.pi ** 2 / 3 * r["rmsf"] ** 2, 999.99), 2))
