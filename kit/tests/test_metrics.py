"""Metrics: RMSD against an independent superposition, TM-score and GDT-TS against the field's
TMscore program, residue matching of references numbered differently, the table."""

import re
import subprocess

import gemmi
import numpy as np
import pytest

from conftest import kit, needs_tmscore, random_chain, tm_engines, write_run
from torvel_kit import geometry, metrics, reader, structure
import tm_reference


def test_rmsd_equals_gemmi_superposition(villin_run):
    run = reader.Run(villin_run)
    ref = structure.init_dat_reference(f"{villin_run}/init.dat", run.length)
    X = run.trajectory(1).xyz[::7]
    ours = geometry.rmsd(X, ref.xyz)
    for x, r in zip(X, ours):
        sup = gemmi.superpose_positions([gemmi.Position(*p) for p in ref.xyz],
                                        [gemmi.Position(*p) for p in x])
        assert abs(sup.rmsd - r) < 1e-3


def test_pairwise_rmsd_equals_kabsch_on_each_pair():
    rng = np.random.default_rng(3)
    X = np.stack([random_chain(rng, 40) for _ in range(12)])
    X[5] = X[4] @ np.array([[0, -1, 0], [1, 0, 0], [0, 0, 1.0]]) + 7.0    # a rotated, shifted copy
    D = geometry.pairwise_rmsd(X, block=5)
    for i in range(12):
        assert np.allclose(D[i], geometry.rmsd(X, X[i]), atol=1e-6)
    assert D[4, 5] < 1e-6


def _tmscore(model_pdb, native_pdb):
    out = subprocess.run(["TMscore", model_pdb, native_pdb], capture_output=True, text=True).stdout
    tm = float(re.search(r"TM-score\s*=\s*([\d.]+)", out).group(1))
    gdt = float(re.search(r"GDT-TS-score\s*=\s*([\d.]+)", out).group(1))
    return tm, gdt


@needs_tmscore
def test_tm_score_and_gdt_equal_tmscore_program(villin_run, tmp_path):
    run = reader.Run(villin_run)
    native = structure.init_dat_reference(f"{villin_run}/init.dat", run.length)
    native_pdb = str(tmp_path / "native.pdb")
    structure.write_single_pdb(native_pdb, run.sequence.names, native.xyz)
    m = metrics.compute(run, native)
    # a few real pairs: early and late frames of the coldest and a hot slot against the native,
    # and two frames against each other
    picks = [0, 9, 39, 40 * 7 + 3, 40 * 7 + 39]
    for k in picks:
        model_pdb = str(tmp_path / f"m{k}.pdb")
        structure.write_single_pdb(model_pdb, run.sequence.names, run.frames()["xyz"][k])
        tm, gdt = _tmscore(model_pdb, native_pdb)
        assert abs(m["tm"][k] - tm) < 1e-3 and abs(m["gdt_ts"][k] - gdt) < 1e-3, k
    a, b = run.trajectory(1).xyz[[5, 35]]
    structure.write_single_pdb(str(tmp_path / "a.pdb"), run.sequence.names, a)
    structure.write_single_pdb(str(tmp_path / "b.pdb"), run.sequence.names, b)
    tm, gdt = _tmscore(str(tmp_path / "a.pdb"), str(tmp_path / "b.pdb"))
    ours_tm, ours_gdt = geometry.tm_gdt(a[None], b, len(b))
    assert abs(ours_tm[0] - tm) < 1e-3 and abs(ours_gdt[0] - gdt) < 1e-3


def _dissimilar_frames(ref, rng):
    """Frames far from ref: random walks, noisy mirror images (reflected fits), circular shifts
    of the chain and heavy noise."""
    n = len(ref)
    out = [random_chain(rng, n) for _ in range(6)]
    out += [ref * np.array([-1.0, 1.0, 1.0]) + rng.normal(scale=0.5, size=ref.shape) for _ in range(4)]
    out += [np.roll(ref, k, axis=0) for k in (5, n // 2)]
    out += [ref + rng.normal(scale=s, size=ref.shape) for s in (1.0, 3.0, 6.0)]
    return np.stack(out)


@pytest.mark.parametrize("engine", tm_engines())
@pytest.mark.parametrize("search", ["full", "fast"])
def test_tm_search_equals_first_written_search(villin_run, search, engine):
    """The vectorised and the compiled search try the same superpositions as the first-written
    one: the same TM-score and GDT-TS on real frames and on frames far from the reference, for the
    35 residues of villin and for a chain of 70 (pair sets of more than one 64-bit word)."""
    run = reader.Run(villin_run)
    native = structure.init_dat_reference(f"{villin_run}/init.dat", run.length)
    X = run.frames()["xyz"][::3][:, native.run_index]
    X = np.concatenate([X, _dissimilar_frames(native.xyz, np.random.default_rng(5))])
    rng = np.random.default_rng(8)
    long_ref = random_chain(rng, 70)
    long_X = np.concatenate([_dissimilar_frames(long_ref, rng),
                             np.stack([long_ref + rng.normal(scale=s, size=long_ref.shape) for s in (0.5, 2.0)])])
    for frames, ref, norm in ((X, native.xyz, native.n_residues), (long_X, long_ref, 70)):
        opts = metrics.search_options(search, len(ref))
        ours = geometry.tm_gdt(frames, ref, norm, engine=engine, **opts)
        first = tm_reference.tm_gdt(frames, ref, norm, **opts)
        assert np.abs(ours[0] - first[0]).max() < 1e-6 and np.abs(ours[1] - first[1]).max() < 1e-6


@pytest.mark.parametrize("engine", tm_engines())
def test_three_pairs_with_none_close_keep_the_fragment_score(engine):
    """Three pairs are never widened: when no pair is close after the first superposition the
    search stops there, with that superposition's scores (not NaN, not an error)."""
    ref = np.array([[0.0, 0.0, 0.0], [3.8, 0.0, 0.0], [7.6, 0.0, 0.0]])
    model = np.array([[[0.0, 0.0, 0.0], [3.8, 0.0, 0.0], [0.0, 30.0, 0.0]]])
    R, t = geometry.kabsch(model, ref)
    d2 = ((geometry.apply(R, t, model)[0] - ref) ** 2).sum(axis=1)
    assert np.all(d2 >= 3.5 ** 2)
    tm, gdt = geometry.tm_gdt(model, ref, 3, engine=engine)
    assert tm[0] == pytest.approx((1.0 / (1.0 + d2 / 0.5 ** 2)).sum() / 3.0)
    assert gdt[0] == pytest.approx(sum(np.count_nonzero(np.sqrt(d2) <= c) for c in (1, 2, 4, 8)) / 12.0)


@pytest.mark.parametrize("engine", tm_engines())
def test_frame_without_finite_coordinates_scores_nan(engine):
    """A frame with a NaN or infinite coordinate has no distance to widen its set of close pairs
    by and no superposition: its RMSD, TM-score and GDT-TS are NaN (and the search ends) while the
    other frames score as they do alone."""
    rng = np.random.default_rng(4)
    ref = random_chain(rng, 20)
    X = np.stack([ref + rng.normal(scale=s, size=ref.shape) for s in (0.5, 1.0, 2.0, 3.0)])
    X[1, 3, 1] = np.nan
    X[2, 0, 0] = np.inf
    tm, gdt = geometry.tm_gdt(X, ref, 20, engine=engine)
    assert np.isnan(tm[1:3]).all() and np.isnan(gdt[1:3]).all()
    alone = geometry.tm_gdt(X[[0, 3]], ref, 20, engine=engine)
    assert list(tm[[0, 3]]) == list(alone[0]) and list(gdt[[0, 3]]) == list(alone[1])
    rm = geometry.rmsd(X, ref)
    assert np.isnan(rm[1:3]).all() and list(rm[[0, 3]]) == list(geometry.rmsd(X[[0, 3]], ref))
    bad_ref = ref.copy()
    bad_ref[7, 2] = -np.inf
    assert np.isnan(geometry.tm_gdt(X[[0]], bad_ref, 20, engine=engine)).all()


def test_tm_library_chosen_by_environment(villin_run, tmp_path, monkeypatch):
    """TORVEL_TM_LIBRARY names the compiled search and empty chooses the numpy one, with the same
    table; a named file that does not load stops metrics with one line naming it."""
    args = ("metrics", villin_run, "--reference", f"{villin_run}/init.dat")
    default = kit(*args)
    monkeypatch.setenv(geometry.LIBRARY_VARIABLE, "")
    assert geometry.tm_library() is None
    by_numpy = kit(*args)
    assert default.returncode == 0 and by_numpy.stdout == default.stdout
    missing = str(tmp_path / "nowhere" / "libtorvel_tm.so")
    monkeypatch.setenv(geometry.LIBRARY_VARIABLE, missing)
    r = kit(*args)
    note, error = r.stderr.splitlines()                  # the matched residues, then the error
    assert r.returncode == 1 and r.stdout == "" and error.startswith(f"torvel-kit: {missing}: ")


def test_fit_rotations_equal_singular_value_fit():
    rng = np.random.default_rng(9)
    P = rng.normal(size=(200, 6, 3)) * 5.0
    Q = np.concatenate([P[:100] @ np.array([[0, -1, 0], [1, 0, 0], [0, 0, 1.0]]) + 2.0,   # exact fits
                        rng.normal(size=(100, 6, 3)) * 5.0])                               # poor fits
    R, _ = geometry.kabsch(P, Q)
    Pc = P - P.mean(axis=1, keepdims=True)
    Qc = Q - Q.mean(axis=1, keepdims=True)
    assert np.abs(geometry.fit_rotations(np.einsum("bni,bnj->bij", Pc, Qc)) - R).max() < 1e-9


def test_fast_search_is_a_lower_bound(villin_run):
    run = reader.Run(villin_run)
    native = structure.init_dat_reference(f"{villin_run}/init.dat", run.length)
    X = run.frames()["xyz"][:, native.run_index]
    full = geometry.tm_gdt(X, native.xyz, native.n_residues)
    fast = geometry.tm_gdt(X, native.xyz, native.n_residues, **metrics.search_options("fast", native.matched))
    assert np.all(fast[0] <= full[0] + 1e-12) and np.all(fast[1] <= full[1] + 1e-12)
    assert geometry.tm_gdt(native.xyz[None], native.xyz, native.n_residues)[0][0] == pytest.approx(1.0)


def test_reference_matched_by_sequence(tmp_path):
    rng = np.random.default_rng(7)
    names = ["MET", "LYS", "ALA", "LEU", "GLU", "TRP", "SER", "VAL", "ASP", "GLY", "PHE", "ARG"] * 2
    L = len(names)
    chain = random_chain(rng, L)
    frames = np.stack([chain + rng.normal(scale=0.3, size=chain.shape) for _ in range(3)])
    d = write_run(str(tmp_path / "run"), names, {1: (np.array([-3.0, -2.0, -1.0]), frames)})
    # the reference: numbered from 101, residues 5..7 missing, an extra residue at the start,
    # and run residue 20 a different amino acid
    ref_names = ["HIS"] + [n for i, n in enumerate(names) if i not in (4, 5, 6)]
    ref_names[1 + 20 - 3] = "TYR"
    ref_xyz = np.vstack([[50.0, 50.0, 50.0], np.delete(chain, [4, 5, 6], axis=0)])
    ref_pdb = str(tmp_path / "ref.pdb")
    structure.write_single_pdb(ref_pdb, ref_names, ref_xyz, numbers=np.arange(101, 101 + len(ref_names)))
    run = reader.Run(d)
    ref = structure.load_reference(ref_pdb, run)
    assert ref.matched == L - 3 and ref.n_residues == L - 2
    assert list(ref.run_index) == [i for i in range(L) if i not in (4, 5, 6)]
    m = metrics.compute(run, ref)
    frames = run.trajectory(1).xyz   # as written: three decimals
    expect = geometry.rmsd(frames[:, ref.run_index], ref.xyz)
    assert np.allclose(ref.xyz, np.delete(chain, [4, 5, 6], axis=0), atol=5e-4)
    assert np.allclose(m["rmsd"], expect)

    out = tmp_path / "frames.tsv"
    r = kit("metrics", d, "--reference", ref_pdb, "-o", out)
    assert r.returncode == 0 and f"{L - 3} residues matched" in r.stdout
    table = metrics.read_table(str(out))
    assert list(table) == list(metrics.COLUMNS)
    assert np.allclose(table["rmsd"], expect, atol=1e-4)
    assert np.allclose(table["rg"], [np.sqrt(((f - f.mean(0)) ** 2).sum(1).mean()) for f in frames], atol=1e-4)
    assert np.allclose(table["end_to_end"], np.linalg.norm(frames[:, -1] - frames[:, 0], axis=1), atol=1e-4)
    assert list(table["energy"]) == [-3.0, -2.0, -1.0] and list(table["cycle"]) == [1, 2, 3]


def test_metrics_without_reference_leave_columns_empty(villin_run):
    r = kit("metrics", villin_run)
    assert r.returncode == 0
    rows = [ln.split("\t") for ln in r.stdout.splitlines()]
    assert rows[0] == list(metrics.COLUMNS) and len(rows) == 1 + 8 * 40
    assert rows[1][:3] == ["trajs1", "1", "1"] and rows[-1][:2] == ["fort.38", "8"]
    assert rows[1][7:] == ["", "", ""]
