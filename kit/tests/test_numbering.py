"""The input's numbering through a run: prepare's residue map (residues.tsv), models written with
the input's chain, numbers and insertion codes (TMscore finds the common residues), references
read by the same residue policy as prepare and matched by number, decoy sets for skelvin, and the
map carried through a campaign's split and merge."""

import os
import re
import shutil
import subprocess

import gemmi
import numpy as np
import pytest

from conftest import KIT, SKELVIN, TORVEL, kit, needs_skelvin, needs_tmscore, needs_torvel, set_in_dd
from torvel_kit import reader, structure

FIX = os.path.join(KIT, "tests", "fixtures")
NUMBERED = os.path.join(FIX, "numbered.pdb")
# The fixture's residues in run order: 151..167, the two missing loop residues the run fills
# (168, 169: numbers the file leaves free), 170, 170A, 171..185.
LABELS = ([f"A {n}" for n in range(151, 170)] + ["A 170", "A 170A"] + [f"A {n}" for n in range(171, 186)])
FILLED = {"A 168", "A 169"}


def prepared(where, pdb=NUMBERED, cycles=3):
    out = os.path.join(str(where), "run")
    r = kit("prepare", "--pdb", pdb, "--cycles", cycles, out)
    assert r.returncode == 0, r.stderr
    return out, r


@pytest.fixture(scope="module")
def numbered_run(tmp_path_factory):
    """numbered.pdb prepared and run for three cycles."""
    if not os.access(TORVEL, os.X_OK):
        pytest.skip("torvel is not built")
    d, _ = prepared(tmp_path_factory.mktemp("numbered"))
    set_in_dd(os.path.join(d, "in.dd"), 2, "7 3 5 12 1")
    subprocess.run([TORVEL], cwd=d, check=True, capture_output=True)
    return d


def without_insertion(tmp_path):
    """numbered.pdb with 170A renumbered 171 and the residues after it moved up by one: 151..186,
    168 and 169 missing."""
    def renumber(ln):
        if not ln.startswith(("ATOM", "HETATM")) or ln[17:20] in ("SO4", "HOH"):
            return ln
        num, ins = int(ln[22:26]), ln[26]
        return ln[:22] + f"{num + 1 if ins == 'A' or num > 170 else num:4d} " + ln[27:]
    p = tmp_path / "plain.pdb"
    p.write_text("".join(renumber(ln) for ln in open(NUMBERED)))
    return p


PLAIN = [f"A {n}" for n in range(151, 187)]


def labels_of(path):
    st = gemmi.read_structure(str(path))
    return [f"{ch.name} {r.seqid.num}{r.seqid.icode.strip()}" for ch in st[0] for r in ch]


def test_prepare_writes_the_input_numbering(tmp_path):
    d, r = prepared(tmp_path)
    m = reader.Run(d).residue_map
    assert m.from_file and [m.label(i) for i in range(len(m))] == LABELS
    assert {m.label(i) for i in np.flatnonzero(m.filled)} == FILLED
    assert m.name[5] == "MSE" and m.name[17:19] == ["SER", "PRO"]
    assert "numbering (residues.tsv): chain A, A 151 to A 185; placed by the run, not in the input: A 168-169" \
        in r.stdout
    # no temporary file is left beside the run files
    assert not [n for n in os.listdir(d) if n.startswith(".")]


@needs_tmscore
@pytest.mark.parametrize("command,ext", [("export", "pdb"), ("cluster", "pdb"), ("export", "cif")])
def test_models_carry_the_input_numbering(numbered_run, tmp_path, command, ext):
    if command == "export":
        model = tmp_path / f"m.{ext}"
        r = kit("export", numbered_run, model, "--lowest", 1)
    else:
        r = kit("cluster", numbered_run, tmp_path / "best", "--models", 1)
        model = tmp_path / "best" / "model1.pdb"
    assert r.returncode == 0, r.stderr
    assert "residues placed by the run, not in the input: A 168-169" in r.stdout
    assert labels_of(model) == LABELS
    if ext == "cif":
        rows = gemmi.cif.read(str(model)).sole_block().find("_torvel_filled_residue.", ["auth_seq_id"])
        assert [row[0] for row in rows] == ["168", "169"]
        return
    assert "REMARK 250 RESIDUES PLACED BY THE RUN, NOT IN THE INPUT: A 168-169" in model.read_text()
    # TMscore pairs residues by their numbers: every residue the input holds as ATOM records (the
    # HETATM selenomethionine is not read by TMscore) is found in the model
    out = subprocess.run(["TMscore", str(model), NUMBERED], capture_output=True, text=True).stdout
    common = int(re.search(r"Number of residues in common=\s*(\d+)", out).group(1))
    atom_residues = {ln[21:27] for ln in open(NUMBERED) if ln.startswith("ATOM") and ln[12:16] == " CA "}
    assert common == len(atom_residues) == 33


@pytest.mark.parametrize("with_map", [True, False])
def test_reference_keeps_the_hetatm_selenomethionine(numbered_run, tmp_path, with_map):
    """The reference is read by prepare's residue policy: the HETATM MSE counts, so every residue
    of the input is scored, matched by number with the run's map (by alignment without one) and
    scored exactly as against init.dat (the same coordinates)."""
    d = numbered_run
    if not with_map:
        d = str(tmp_path / "nomap")
        shutil.copytree(numbered_run, d)
        os.remove(os.path.join(d, "residues.tsv"))
    run = reader.Run(d)
    ref = structure.load_reference(NUMBERED, run)
    assert ref.matched == ref.n_residues == 34
    assert ref.matched_by == ("chain and residue number" if with_map else "sequence alignment")
    assert 5 in ref.run_index                     # the selenomethionine, run residue 6
    r = kit("metrics", d, "--reference", NUMBERED, "-o", tmp_path / "a.tsv")
    assert r.returncode == 0 and "34 residues matched of the run's 36 and the reference's 34" in r.stdout
    assert kit("metrics", d, "--reference", "init.dat", "-o", tmp_path / "b.tsv").returncode == 0
    from torvel_kit import metrics
    a, b = metrics.read_table(str(tmp_path / "a.tsv")), metrics.read_table(str(tmp_path / "b.tsv"))
    assert np.array_equal(a["rmsd"], b["rmsd"]) and np.array_equal(a["tm"], b["tm"])


def test_reference_of_another_numbering_falls_back_to_alignment(numbered_run, tmp_path):
    """The same chain numbered from 1: numbers that exist in both carry other residues, so the
    residues pair by sequence alignment, all 34 of them."""
    renum = tmp_path / "renum.pdb"
    renum.write_text("".join(ln[:22] + f"{int(ln[22:26]) - 150:4d}" + ln[26:]
                             if ln.startswith(("ATOM", "HETATM")) else ln for ln in open(NUMBERED)))
    ref = structure.load_reference(str(renum), reader.Run(numbered_run))
    assert ref.matched_by == "sequence alignment" and ref.matched == 34


@needs_skelvin
def test_decoys_numbered_for_skelvin(numbered_run, tmp_path):
    """skelvin pairs residues by number alone: with an insertion code in the input the decoy set is
    numbered 1..L (said on one line); without, it carries the input's numbers, native.pdb too."""
    out = tmp_path / "d1"
    r = kit("decoys", numbered_run, out, "--reference", NUMBERED)
    assert r.returncode == 0, r.stderr
    assert "decoys numbered 1..L" in r.stdout
    assert labels_of(out / "decoy00001.pdb") == [f"A {n}" for n in range(1, 37)]
    assert labels_of(out / "native.pdb") == [f"A {n}" for n in range(1, 37) if n not in (18, 19)]

    plain = without_insertion(tmp_path)
    d, _ = prepared(tmp_path, plain)
    set_in_dd(os.path.join(d, "in.dd"), 2, "7 5 5 12 1")
    subprocess.run([TORVEL], cwd=d, check=True, capture_output=True)
    r = kit("decoys", d, out := tmp_path / "d2", "--reference", plain)
    assert r.returncode == 0 and "decoys numbered 1..L" not in r.stdout
    assert labels_of(out / "decoy00001.pdb") == PLAIN
    assert labels_of(out / "native.pdb") == [lab for lab in PLAIN if lab not in FILLED]
    res = subprocess.run([SKELVIN, ".", "list", "50"], cwd=out, capture_output=True, text=True)
    assert res.returncode == 0 and "Number of PDBs:     5" in res.stdout, res.stdout + res.stderr


@needs_torvel
def test_numbering_survives_split_and_merge(tmp_path):
    plain = without_insertion(tmp_path)
    d, _ = prepared(tmp_path, plain)
    set_in_dd(os.path.join(d, "in.dd"), 2, "7 3 5 4 1")
    assert kit("batch", "split", d, tmp_path / "camp", "--seeds", 2).returncode == 0
    assert kit("batch", "local", tmp_path / "camp", "-j", 2).returncode == 0
    r = kit("batch", "merge", tmp_path / "camp", "--reference", plain)
    assert r.returncode == 0, r.stderr
    decoys = tmp_path / "camp" / "decoys"
    first = (decoys / "list").read_text().split()[1]
    assert labels_of(decoys / first) == PLAIN
    assert labels_of(decoys / "native.pdb") == [lab for lab in PLAIN if lab not in FILLED]


def test_template_mode_takes_the_reference_numbering(tmp_path):
    fasta = tmp_path / "t.fa"
    fasta.write_text(">t\nSPEELMKKALELAKKGGSPKVEVRVNGKTYRVEVGS\n")
    tpl = os.path.join(FIX, "helix_hairpin.pdb")
    r = kit("prepare", "--fasta", fasta, "--template", tpl, "--reference", NUMBERED, tmp_path / "ref")
    assert r.returncode == 0, r.stderr
    m = reader.Run(tmp_path / "ref").residue_map
    assert [m.label(i) for i in range(len(m))] == LABELS
    assert {m.label(i) for i in np.flatnonzero(m.filled)} == FILLED
    assert kit("prepare", "--fasta", fasta, "--template", tpl, tmp_path / "noref").returncode == 0
    m = reader.Run(tmp_path / "noref").residue_map
    assert [m.label(i) for i in range(len(m))] == [f"A {n}" for n in range(1, 37)] and not m.filled.any()


@pytest.mark.parametrize("edit,message", [
    (lambda rows: rows[:-1], "one row per residue of the run (36), found 35"),
    (lambda rows: [rows[0].replace("SER", "ALA")] + rows[1:], "residue 1 named as in seq.stru (SER), found ALA"),
    (lambda rows: [rows[0], rows[1].replace("\t152\t", "\t151\t")] + rows[2:], "each residue once, found A 151 again"),
    (lambda rows: [rows[0].replace("input", "kept")] + rows[1:], "a source of input or filled"),
])
def test_a_map_that_does_not_fit_the_run_is_refused(tmp_path, edit, message):
    d, _ = prepared(tmp_path)
    path = os.path.join(d, "residues.tsv")
    lines = open(path).read().splitlines()
    head = [ln for ln in lines if ln.startswith("#") or ln.startswith("index")]
    rows = edit(lines[len(head):])
    with open(path, "w") as f:
        f.write("\n".join(head + rows) + "\n")
    with pytest.raises(reader.RunFileError, match=re.escape(message)):
        reader.Run(d).residue_map


def test_a_run_without_a_map_is_chain_a_from_1(villin_run, tmp_path):
    out = tmp_path / "m.pdb"
    r = kit("export", villin_run, out, "--lowest", 1)
    assert r.returncode == 0 and "placed by the run" not in r.stdout
    assert labels_of(out) == [f"A {n}" for n in range(1, 36)]
