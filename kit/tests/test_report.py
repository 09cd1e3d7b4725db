"""The report page: its table holds the numbers `cluster` and `metrics` print for the same run, it
says what it cannot show, it refuses a directory without a run, and in a real headless browser it
loads without errors or network requests and draws the models in its 3D view."""

import html
import json
import os
import re
import shutil
import subprocess

import numpy as np
import pytest

from conftest import KIT, REPO, kit, write_run
from torvel_kit import reader, report, structure

HELIX_HAIRPIN = os.path.join(KIT, "tests", "fixtures", "helix_hairpin.pdb")
CHROMIUM = shutil.which("chromium")
BROWSER = os.path.join(KIT, "tests", "report_browser.js")
# Screenshots the browser test keeps (build/ is not part of the repository).
ARTIFACTS = os.path.join(REPO, "build", "test-artifacts", "report")


def table_rows(page):
    """The models table: per model {column: (exact value, text shown)}."""
    table = re.search(r'<table id="models".*?</table>', page, re.S).group(0)
    rows = []
    for tr in re.findall(r'<tr data-rank="\d+">(.*?)</tr>', table, re.S):
        cells = re.findall(r'<td class="n" data-column="(\w+)" data-value="([^"]*)">([^<]*)</td>', tr)
        rows.append({c: (html.unescape(v), html.unescape(t)) for c, v, t in cells})
    return rows


@pytest.fixture(scope="module")
def villin_report(villin_run, tmp_path_factory):
    out = tmp_path_factory.mktemp("report")
    r = kit("report", villin_run, out, "--reference", "init.dat")
    assert r.returncode == 0, r.stderr
    assert r.stdout == f"{out}/report.html\n"
    with open(out / "report.html", encoding="utf-8") as f:
        return out, f.read()


def test_table_equals_what_cluster_and_metrics_print(villin_run, villin_report, tmp_path):
    out, page = villin_report
    # the default burn-in is a quarter of slot 1's 40 cycles
    c = kit("cluster", villin_run, tmp_path / "c", "--reference", "init.dat", "--skip-cycles", "10")
    assert c.returncode == 0, c.stderr
    m = kit("metrics", villin_run, "--reference", "init.dat", "-o", tmp_path / "frames.tsv")
    assert m.returncode == 0, m.stderr
    lines = (tmp_path / "c" / "summary.tsv").read_text().splitlines()
    summary = [dict(zip(lines[0].split("\t"), ln.split("\t"))) for ln in lines[1:]]
    printed = c.stdout.splitlines()[1:]
    lines = (tmp_path / "frames.tsv").read_text().splitlines()
    frames = [dict(zip(lines[0].split("\t"), ln.split("\t"))) for ln in lines[1:]]
    rows = table_rows(page)
    assert len(rows) == len(summary) >= 2
    for row, s, line in zip(rows, summary, printed):
        for col in ("size", "medoid_slot", "medoid_cycle"):
            assert row[col][0] == s[col]
        for col in ("fraction", "mean_energy", "medoid_energy", "spread", "rmsd", "tm"):
            assert f"{float(row[col][0]):.4f}" == s[col], col
        # the shown RMSD and TM-score are the ones cluster prints
        assert f"RMSD {row['rmsd'][1]} Å  TM {row['tm'][1]}" in line
        frame = next(f for f in frames if f["slot"] == s["medoid_slot"] and f["cycle"] == s["medoid_cycle"])
        for col in ("rmsd", "tm", "gdt_ts"):
            assert f"{float(row[col][0]):.4f}" == frame[col], col
    # the models beside the page are cluster's files, fluctuation B-factors included
    for name in ["summary.tsv"] + [s["file"] for s in summary]:
        assert (out / "models" / name).read_bytes() == (tmp_path / "c" / name).read_bytes(), name


def test_page_is_self_contained_and_says_what_it_holds(villin_run, villin_report):
    out, page = villin_report
    # no address outside the page: every src is inline data, and the only links are the files beside it
    assert not re.search(r'\bsrc="(?!data:)', page)
    assert re.findall(r'href="([^"]*)"', page) == [f"models/model{k}.pdb" for k in range(1, len(table_rows(page)) + 1)]
    for figure in ("energy", "rmsd", "funnel", "rmsf", "acceptance", "exchange"):
        assert f'alt="{figure}" src="data:image/png;base64,' in page
    assert "BSD-3-Clause" in page and "Licence: 3dmol" in page
    assert 'id="notes"' not in page             # a finished run with a reference lacks nothing
    assert "LSDEDFKAVFGMTRSAFANLPLWKQQHLKKEKGLF" in page
    data = re.search(r'<script type="application/json" id="viewer-data">(.*?)</script>', page, re.S).group(1)
    data = json.loads(data)
    assert len(data["rmsf"]) == 35 and all(m["trace"] for m in data["models"])
    # the colours are the fluctuation that model1.pdb carries as B-factors: 8 pi^2/3 RMSF^2
    b = [float(ln[60:66]) for ln in (out / "models" / "model1.pdb").read_text().splitlines() if ln.startswith("ATOM")]
    # (compared as B-factors: the file's carry two decimals, the page's RMSF three)
    r = np.array(data["rmsf"])
    assert np.all(np.abs(8 * np.pi ** 2 / 3 * r ** 2 - np.array(b)) <= 0.005 + 8 * np.pi ** 2 / 3 * 2 * r * 0.0005 + 1e-6)
    # contact counts on the page against the model file and the reference, counted directly
    model = np.array([[float(ln[30:38]), float(ln[38:46]), float(ln[46:54])]
                      for ln in (out / "models" / "model1.pdb").read_text().splitlines() if ln.startswith("ATOM")])
    native = structure.init_dat_reference(f"{villin_run}/init.dat", 35).xyz
    counts = re.search(r"model 1 above the diagonal \((\d+)\), the reference below it \((\d+)", page)
    i, j = np.triu_indices(35, 3)
    for xyz, shown in zip((model, native), counts.groups()):
        assert int(shown) == int((np.linalg.norm(xyz[i] - xyz[j], axis=1) < 8.0).sum())


def hairpin(tmp_path, frames=6):
    """A hand-made run of the helix-hairpin chain: frames are its C-alpha atoms jittered."""
    ref_names, ca = [], []
    for ln in open(HELIX_HAIRPIN):
        if ln.startswith("ATOM") and ln[12:16] == " CA ":
            ref_names.append(ln[17:20])
            ca.append([float(ln[30:38]), float(ln[38:46]), float(ln[46:54])])
    rng = np.random.default_rng(4)
    xyz = np.array(ca)[None] + rng.normal(scale=0.3, size=(frames, len(ca), 3))
    energies = -100.0 - np.arange(frames, dtype=float)
    d = write_run(str(tmp_path / "run"), ref_names, {1: (energies, xyz)})
    return reader.Run(d), structure.read_reference(HELIX_HAIRPIN, ref_names)


def test_models_are_moved_onto_the_reference(tmp_path):
    run, ref = hairpin(tmp_path)
    turn = np.linalg.qr(np.random.default_rng(2).normal(size=(3, 3)))[0]
    turn *= np.sign(np.linalg.det(turn))
    model = ref.xyz @ turn.T + [30.0, -5.0, 12.0]
    (R, t), = report.superposition_onto([model], ref)
    text = "\n".join(structure.pdb_atom_lines(run.sequence.names, model)) + "\nEND\n"
    moved = report.move_pdb_text(text, R, t)
    xyz = np.array([[float(ln[30:38]), float(ln[38:46]), float(ln[46:54])]
                    for ln in moved.splitlines() if ln.startswith("ATOM")])
    assert np.abs(xyz - ref.xyz).max() < 2e-3
    # a trace gets a bond from each C-alpha to the next, however long the lattice bond
    bonds = [ln for ln in report.with_trace_bonds(moved).splitlines() if ln.startswith("CONECT")]
    assert len(bonds) == 35 and bonds[0] == "CONECT    1    2"


def test_reference_contacts_keep_the_runs_numbering_across_a_gap():
    """Reference residues matched to run residues 0..4 and 8..11: a pair on both sides of the gap
    is counted at its run positions, with its separation in the run's numbering."""
    xyz = np.zeros((12, 3))
    xyz[:, 0] = np.arange(12) * 3.8
    model = xyz.copy()
    model[10] = model[2] + [0.0, 5.0, 0.0]        # residue 10 in contact with 1, 2 and 3 in the model
    idx = np.array([0, 1, 2, 3, 4, 8, 9, 10, 11])
    ref_xyz = xyz[idx].copy()
    ref_xyz[5] = ref_xyz[4] + [0.0, 4.0, 0.0]    # run residues 4 and 8: neighbours in the list, four apart in the run
    ref = structure.Reference("ref", idx, ref_xyz, 9, 1.0)
    cc = report.contact_comparison(model, ref)
    assert cc["reference"][4, 8] and cc["reference"][8, 4] and cc["reference"][3, 8]
    assert not cc["reference"][2, 10] and cc["model"][2, 10]
    assert (cc["n_model"], cc["n_reference"], cc["n_shared"]) == (3, 2, 0)


def test_a_run_just_started_and_no_reference(tmp_path):
    """Inputs only: no out.d, no frames. The page says what is missing; the target name is text."""
    d = write_run(str(tmp_path / "run"), ["ALA"] * 12, {})
    os.remove(os.path.join(d, "out.d"))
    with open(os.path.join(d, "rmsinp"), "w") as f:
        f.write("    1 12\n12\n<b>x</b>\n")
    r = kit("report", d, tmp_path / "out")
    assert r.returncode == 0, r.stderr
    page = (tmp_path / "out" / "report.html").read_text()
    notes = re.search(r'<div class="notes" id="notes">(.*?)</div>', page, re.S).group(1)
    for said in ("out.d is not written yet", "No reference structure was given", "no trajectory frames yet",
                 "no acceptance or exchange figures"):
        assert said in notes, said
    assert "&lt;b&gt;x&lt;/b&gt;" in page and "<b>x</b>" not in page
    assert 'id="viewer"' not in page and "<img" not in page


def test_without_the_viewer_the_page_says_so(tmp_path):
    run, ref = hairpin(tmp_path)
    path, notes = report.write_report(run, str(tmp_path / "out"), ref, burn_in=0,
                                      viewer_package=str(tmp_path / "none"))
    page = open(path).read()
    assert any(n.startswith("No 3D view: the viewer is not installed") for n in notes)
    assert "No 3D view: the viewer is not installed" in page and 'id="viewer"' not in page
    assert table_rows(page)                      # the rest of the page is there


@pytest.mark.parametrize("make", ["empty", "missing"])
def test_a_directory_without_a_run_is_refused(tmp_path, make):
    d = tmp_path / "dir"
    if make == "empty":
        d.mkdir()
    r = kit("report", d, tmp_path / "out")
    assert r.returncode == 2 and len(r.stderr.splitlines()) == 1
    assert str(d) in r.stderr
    assert not (tmp_path / "out").exists()


# ----------------------------------------------------------------------------------------------
# In a real browser


def browse(pages, out_dir):
    """Opens the pages in headless chromium; returns the driver's record of each."""
    os.makedirs(out_dir, exist_ok=True)
    p = subprocess.run(["node", BROWSER, out_dir, *pages], capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    return json.loads(p.stdout)


def shares(png):
    """Shares of the view's pixels that are drawn (not the white background), blue-ish (the low end
    of the fluctuation scale) and grey (the reference)."""
    import matplotlib.image
    a = matplotlib.image.imread(png)[2:-2, 2:-2, :3]
    r, g, b = a[..., 0], a[..., 1], a[..., 2]
    drawn = a.min(axis=-1) < 0.9
    blue = (b > r + 0.12) & (b > g + 0.08)
    grey = (np.abs(r - g) < 0.03) & (np.abs(g - b) < 0.03) & (r < 0.85)
    return drawn.mean(), blue.mean(), grey.mean()


@pytest.mark.skipif(CHROMIUM is None, reason="chromium is not installed (scripts/setup.sh installs it)")
def test_pages_in_a_headless_browser(villin_report, tmp_path, capsys):
    _, villin_page = villin_report
    run, ref = hairpin(tmp_path)
    with open(HELIX_HAIRPIN) as f:
        full_atom = f.read()
    hairpin_page, _ = report.write_report(run, str(tmp_path / "hairpin"), ref, burn_in=0, models=1,
                                          model_texts=[full_atom])
    records = browse([str(villin_report[0] / "report.html"), hairpin_page], ARTIFACTS)
    with capsys.disabled():
        print(f"\nreport screenshots: {', '.join(r['screenshot'] + ', ' + r['view'] for r in records)}")
    for rec in records:
        errors = [c["text"] for c in rec["console"] if c["type"] == "error"]
        assert not errors and not rec["errors"], (errors, rec["errors"])
        assert rec["requests"] == []
        assert rec["viewer"] == "drawn", rec["status"]
    villin, hairpin_rec = records
    drawn, blue, grey = shares(villin["view"])
    assert drawn > 0.01 and blue > 0.002 and grey > 0.002, (drawn, blue, grey)
    sticks = {c["text"]: c["disabled"] for c in villin["controls"]}["sticks (full-atom models)"]
    assert sticks                                  # C-alpha traces have no side chains
    drawn, _, _ = shares(hairpin_rec["view"])
    assert drawn > 0.01, drawn
    assert not {c["text"]: c["disabled"] for c in hairpin_rec["controls"]}["sticks (full-atom models)"]
