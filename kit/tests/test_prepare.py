"""torvel-kit prepare: the run directory from an awkward structure file (modified residue, alternate
location, insertion code, missing loop), the DSSP mapping and the restraint pairs it yields, the
sequence and template routes, and the refusals, which write nothing."""

import os
import subprocess

import numpy as np
import pytest

from conftest import KIT, REPO, TORVEL, kit, needs_torvel, set_in_dd
from torvel_kit import prepare
from torvel_kit.reader import read_init_dat, read_rmsinp, read_seq_stru

FIX = os.path.join(KIT, "tests", "fixtures")
AWKWARD = os.path.join(FIX, "awkward.pdb")
HELIX_HAIRPIN = os.path.join(FIX, "helix_hairpin.pdb")
SEQ = "SPEELMKKALELAKKGGSPKVEVRVNGKTYRVEVGS"
# DSSP of the fixture: a 3-16 helix, a 23-26 / 29-32 hairpin.
SS = "CCHHHHHHHHHHHHHHCCCCCCEEEECCEEEECCCC"
CODES = {"H": 2, "E": 4, "C": 1}
# The fixture's restraint pairs: the helix's i, i+4 and the hairpin's pairs within 7 Angstrom.
NATIVE_PAIRS = [(i, i + 4) for i in range(3, 13)] + [
    (23, 30), (23, 31), (23, 32), (24, 30), (24, 31), (24, 32), (25, 29), (25, 30), (25, 31), (26, 30)]


def ca_of(path):
    """C-alpha coordinates of a fixture by residue line order."""
    return np.array([[float(l[30:38]), float(l[38:46]), float(l[46:54])]
                     for l in open(path) if l.startswith("ATOM") and l[12:16] == " CA "])


def pairs_of(path, block=1):
    lines = open(path).read().splitlines()
    i = 0
    for k in range(1, block + 1):
        n, idx = map(int, lines[i].split()[:2])
        assert idx == k
        pairs = [tuple(map(int, l.split()[:2])) for l in lines[i + 1:i + 1 + n]]
        i += n + 1
    return pairs


def run_torvel(d, cycles=2):
    set_in_dd(os.path.join(d, "in.dd"), 2, f"7 {cycles} 5 12 1                           ! random_seed ncycle N_swap N_rep iter")
    return subprocess.run([TORVEL], cwd=d, capture_output=True, text=True)


def test_awkward_structure_file(tmp_path):
    out = tmp_path / "run"
    r = kit("prepare", "--pdb", AWKWARD, out)
    assert r.returncode == 0, r.stderr
    # warnings: the selenomethionine and the alternate location; the map: the loop, the insertion
    assert "residue MSE A 6 read as its parent MET" in r.stderr
    assert "alternate locations in chain A: the first of each is used" in r.stderr
    for line in ("  A 1-17 -> 1-17", "  missing      -> 18-19 (SER PRO)", "  A 20 -> 20",
                 "  A 20A -> 21", "  A 21-35 -> 22-36"):
        assert line + "\n" in r.stdout
    L, name = read_rmsinp(out / "rmsinp")
    assert (L, name) == (36, "awkward")
    seq = read_seq_stru(out / "seq.stru", L)
    assert seq.one_letter == SEQ and seq.file_names == seq.names
    # init.dat: every residue but the missing loop, at the file's first conformer
    (numbers, xyz), = read_init_dat(out / "init.dat", L)
    assert list(numbers) == [i for i in range(1, 37) if i not in (18, 19)]
    full = ca_of(HELIX_HAIRPIN)
    np.testing.assert_allclose(xyz, full[numbers - 1], atol=1e-3)
    for t in prepare.writer.TABLE_FILES:
        with open(out / t, "rb") as a, open(os.path.join(REPO, "examples", "villin", t), "rb") as b:
            assert a.read() == b.read()
    dd = open(out / "in.dd").read().splitlines()
    assert len(dd) == 20 and all("!" in line for line in dd)


@needs_torvel
@pytest.mark.parametrize("start", ["native", "extended"])
def test_torvel_runs_the_prepared_directory(tmp_path, start):
    out = tmp_path / start
    assert kit("prepare", "--pdb", AWKWARD, "--start", start, out).returncode == 0
    r = run_torvel(out)
    assert r.returncode == 0, r.stderr
    assert " nsdis= 20" in open(out / "out.d").read()
    assert os.path.getsize(out / "trajs1") > 0


@pytest.mark.parametrize("form", ["pdb", "cif"])
def test_dssp_states_and_restraint_pairs(tmp_path, form):
    path = HELIX_HAIRPIN
    if form == "cif":
        import gemmi
        path = str(tmp_path / "helix_hairpin.cif")
        gemmi.read_structure(HELIX_HAIRPIN).make_mmcif_document().write_file(path)
    out = tmp_path / "run"
    assert kit("prepare", "--pdb", path, out).returncode == 0
    seq = read_seq_stru(out / "seq.stru", 36)
    assert list(seq.sec) == [CODES[s] for s in SS]
    assert pairs_of(out / "ssdis.dat") == NATIVE_PAIRS


def test_dssp_eight_states_onto_three():
    head = "  #  RESIDUE AA STRUCTURE BP1 BP2  ACC\n"
    rows = "".join(f"{i:5d}{i:5d} A A  {s}\n" for i, s in enumerate("HGIEBTSP ", start=1))
    rows += "    9        !*\n"   # a break line is skipped
    assert prepare.parse_dssp("header\n" + head + rows, 10) == "HHHEECCCCC"


@pytest.mark.parametrize("example", ["villin", "il2"])
def test_restraint_pairs_of_the_bundled_examples(example):
    """The rule reproduces the examples' ssdis.dat from their structure and secondary structure."""
    d = os.path.join(REPO, "examples", example)
    L, _ = read_rmsinp(os.path.join(d, "rmsinp"))
    seq = read_seq_stru(os.path.join(d, "seq.stru"), L)
    (numbers, xyz), = read_init_dat(os.path.join(d, "init.dat"), L)
    ca = np.full((L, 3), np.nan)
    ca[numbers - 1] = xyz
    ss = "".join({2: "H", 4: "E"}.get(c, "C") for c in seq.sec)
    assert prepare.restraint_pairs(ss, ca) == sorted(tuple(sorted(p)) for p in pairs_of(os.path.join(d, "ssdis.dat")))


def test_partners_capped_at_twenty():
    L = 30
    ca = np.zeros((L, 3))
    ca[:, 0] = np.arange(L) * 0.2          # everything within the cut-off
    pairs = prepare.restraint_pairs("H" * L, ca)
    count = np.bincount(np.array(pairs).ravel(), minlength=L + 1)
    assert count.max() == 20
    assert [j for i, j in pairs if i == 1] == list(range(5, 25))   # in order, up to twenty
    assert len(pairs) < (L - 4) * (L - 3) // 2


# ----------------------------------------------------------------------------------------------
# From a sequence

SS2 = "# VFORMAT\n\n" + "".join(
    f"{i:4d} {a} {s}   0.100  0.800  0.100\n" for i, (a, s) in enumerate(zip(SEQ, SS), start=1))
HORIZ = "# HFORMAT\n\nConf: " + "9" * 36 + "\nPred: " + SS + "\n  AA: " + SEQ + "\n"


@pytest.mark.parametrize("name,text", [("pred.ss2", SS2), ("pred.horiz", HORIZ), ("pred.txt", SS + "\n")])
def test_fasta_with_prediction(tmp_path, name, text):
    (tmp_path / "t.fasta").write_text(">hairpin some protein\n" + SEQ[:20] + "\n" + SEQ[20:] + "\n")
    (tmp_path / name).write_text(text)
    out = tmp_path / "run"
    r = kit("prepare", "--fasta", tmp_path / "t.fasta", "--ss", tmp_path / name, out)
    assert r.returncode == 0, r.stderr
    assert read_rmsinp(out / "rmsinp") == (36, "hairpin")
    seq = read_seq_stru(out / "seq.stru", 36)
    assert seq.one_letter == SEQ and list(seq.sec) == [CODES[s] for s in SS]
    # without a structure: only the helix's own i, i+4 pairs; the extended start's six residues
    assert pairs_of(out / "ssdis.dat") == [(i, i + 4) for i in range(3, 13)]
    (numbers, xyz), = read_init_dat(out / "init.dat", 36)
    assert list(numbers) == [1, 2, 3, 34, 35, 36]
    np.testing.assert_allclose(np.diff(xyz[:, 0]), [3.8, 3.8, 3.8 * 31, 3.8, 3.8], atol=2e-3)
    if name == "pred.ss2" and os.access(TORVEL, os.X_OK):
        assert run_torvel(out).returncode == 0


# ----------------------------------------------------------------------------------------------
# Templates


def shifted_template(tmp_path):
    """Residues 5..30 of the fixture, renumbered from 1: aligned by hand, template residue k is
    target residue k + 4."""
    lines = [l for l in open(HELIX_HAIRPIN) if l.startswith(("HEADER", "CRYST1"))]
    for l in open(HELIX_HAIRPIN):
        if l.startswith("ATOM") and 5 <= int(l[22:26]) <= 30:
            lines.append(l[:22] + f"{int(l[22:26]) - 4:4d}" + l[26:])
    p = tmp_path / "tpl.pdb"
    p.write_text("".join(lines) + "END\n")
    return p


def write_fasta(tmp_path):
    p = tmp_path / "target.fasta"
    p.write_text(">target\n" + SEQ + "\n")
    return p


@pytest.mark.parametrize("with_alignment", [True, False])
def test_template_route(tmp_path, with_alignment):
    tpl = shifted_template(tmp_path)
    given = str(tpl)
    if with_alignment:
        (tmp_path / "aln.fasta").write_text(">target\n" + SEQ + "\n>tpl\n----" + SEQ[4:30] + "------\n")
        given += ":" + str(tmp_path / "aln.fasta")
    out = tmp_path / "run"
    r = kit("prepare", "--fasta", write_fasta(tmp_path), "--template", given, out)
    assert r.returncode == 0, r.stderr
    if not with_alignment:
        assert "  template ----" + SEQ[4:30] + "------\n" in r.stdout   # the alignment shown
    assert "reference structure: the first template" in r.stdout
    structures = read_init_dat(out / "init.dat", 36)
    assert len(structures) == 2
    ref_numbers, ref = structures[0]
    assert list(ref_numbers) == list(range(1, 37))
    numbers, xyz = structures[1]
    assert list(numbers) == list(range(5, 31))
    full = ca_of(HELIX_HAIRPIN)
    np.testing.assert_allclose(xyz, full[4:30], atol=1e-3)
    np.testing.assert_allclose(ref[4:30], full[4:30], atol=1e-3)
    # seq.stru: block 2 is the template's DSSP on the target's numbering, coil where unaligned
    lines = open(out / "seq.stru").read().splitlines()
    assert len(lines) == 2 * 37 and lines[37].split()[0] == "2"
    block2 = "".join({2: "H", 4: "E"}.get(int(l[11:16]), "C") for l in lines[38:])
    assert block2[:4] == "CCCC" and block2[30:] == "CCCCCC"
    assert pairs_of(out / "ssdis.dat", 2) and all(5 <= i < j <= 30 for i, j in pairs_of(out / "ssdis.dat", 2))
    assert open(out / "in.dd").read().splitlines()[6].split()[:4] == ["2", "2", "2", "0"]
    if os.access(TORVEL, os.X_OK):
        # a short run: template mode ramps its sweeps over the first half of at least four cycles
        set_in_dd(os.path.join(out, "in.dd"), 2, "7 4 5 4 1                             ! random_seed ncycle N_swap N_rep iter")
        t = subprocess.run([TORVEL], cwd=out, capture_output=True, text=True)
        assert t.returncode == 0, t.stderr
        assert (out / "trajinfo2.dat").exists()
        report = open(out / "out.d").read()
        assert " tmp_RMSD=" in report and "Read wrong template" not in report
        assert " nsdis= " in report and " number of frozen pieces: nfr=" in report
        assert "Native structure is not full length!" not in report


def test_template_reference_given(tmp_path):
    out = tmp_path / "run"
    r = kit("prepare", "--fasta", write_fasta(tmp_path), "--template", shifted_template(tmp_path),
            "--reference", HELIX_HAIRPIN, out)
    assert r.returncode == 0, r.stderr
    assert f"reference structure: {HELIX_HAIRPIN} (the given native)" in r.stdout
    ref_numbers, ref = read_init_dat(out / "init.dat", 36)[0]
    np.testing.assert_allclose(ref, ca_of(HELIX_HAIRPIN), atol=1e-3)
    assert open(out / "init.dat").read().splitlines()[37 + 2].split()[1] == "0.000"  # exact copy: RMSD 0


def broken_template(tmp_path):
    """The fixture without residues 18-19 (SP) and without a full sequence: prepare fills the
    break with two residues of its own."""
    p = tmp_path / "broken.pdb"
    p.write_text("".join(l for l in open(HELIX_HAIRPIN) if not (l.startswith("ATOM") and int(l[22:26]) in (18, 19))))
    return p


ALIGNMENT_FORMS = [
    # (form, alignment file text): target first, then the template's residues with coordinates
    ("as documented", f">target\n{SEQ}\n>broken\n{SEQ[:17]}--{SEQ[19:]}\n"),
    ("pasted", f">target\n{SEQ[:20].lower()} {SEQ[20:]}*\n>broken\n{SEQ[:17].lower()}\n..{SEQ[19:]} *\n"),
    # the template with prepare's own fillers, as earlier versions required it
    ("with the fillers", f">target\n{SEQ}\n>broken\n{SEQ[:17]}GG{SEQ[19:]}\n"),
]


@pytest.mark.parametrize("form,text", ALIGNMENT_FORMS, ids=[f[0] for f in ALIGNMENT_FORMS])
def test_alignment_of_a_template_with_a_break(tmp_path, form, text):
    (tmp_path / "aln.fa").write_text(text)
    out = tmp_path / "run"
    r = kit("prepare", "--fasta", write_fasta(tmp_path), "--template",
            f"{broken_template(tmp_path)}:{tmp_path / 'aln.fa'}", out)
    assert r.returncode == 0, r.stderr
    assert "34 target residues aligned (coverage 94.4 % of the target), 34 identical" in r.stdout
    numbers, xyz = read_init_dat(out / "init.dat", 36)[1]
    assert list(numbers) == [i for i in range(1, 37) if i not in (18, 19)]
    np.testing.assert_allclose(xyz, ca_of(HELIX_HAIRPIN)[numbers - 1], atol=1e-3)


@pytest.mark.parametrize("text", [f">t\n{SEQ.lower()}\n", f">t\n{SEQ[:10]}\n{SEQ[10:]}*\n",
                                  f">t\n{SEQ[:10]}-..-{SEQ[10:]}\n", f">t some words\n {SEQ[:5]} {SEQ[5:]} \n"])
def test_pasted_fasta_forms(tmp_path, text):
    (tmp_path / "t.fa").write_text(text)
    name, names = prepare.read_fasta(str(tmp_path / "t.fa"), prepare.Problems())
    assert name == "t" and "".join(prepare.ONE_LETTER[n] for n in names) == SEQ


def block(path, k, L=36):
    """Block k of seq.stru as H/E/C."""
    lines = open(path).read().splitlines()[(k - 1) * (L + 1) + 1:k * (L + 1)]
    return "".join({2: "H", 4: "E"}.get(int(l[11:16]), "C") for l in lines)


def test_reference_only_measures_unless_benchmark(tmp_path):
    """With --reference the native is structure 1 of init.dat (decoys are measured against it)
    but seq.stru and ssdis.dat are those of the run without it; --benchmark gives block 1 the
    native's secondary structure and restraints."""
    fasta, tpl = write_fasta(tmp_path), shifted_template(tmp_path)
    runs = {}
    for name, extra in (("plain", []), ("measure", ["--reference", HELIX_HAIRPIN]),
                        ("benchmark", ["--reference", HELIX_HAIRPIN, "--benchmark"])):
        r = kit("prepare", "--fasta", fasta, "--template", tpl, *extra, tmp_path / name)
        assert r.returncode == 0, r.stderr
        runs[name] = (tmp_path / name, r.stdout)
    plain, measure, bench = (runs[k][0] for k in ("plain", "measure", "benchmark"))
    for f in ("seq.stru", "ssdis.dat"):
        assert (measure / f).read_bytes() == (plain / f).read_bytes()
    np.testing.assert_allclose(read_init_dat(measure / "init.dat", 36)[0][1], ca_of(HELIX_HAIRPIN), atol=1e-3)
    (n1, x1), (n2, x2) = read_init_dat(measure / "init.dat", 36)[1], read_init_dat(plain / "init.dat", 36)[1]
    assert list(n1) == list(n2) and (x1 == x2).all()
    # the benchmark run: block 1 is the native's DSSP and its restraint pairs; block 2 the template's
    assert block(bench / "seq.stru", 1) == SS != block(plain / "seq.stru", 1)
    assert block(bench / "seq.stru", 2) == block(plain / "seq.stru", 2)
    assert pairs_of(bench / "ssdis.dat", 1) == NATIVE_PAIRS != pairs_of(plain / "ssdis.dat", 1)
    assert pairs_of(bench / "ssdis.dat", 2) == pairs_of(plain / "ssdis.dat", 2)
    # which one is in force: one line of the output and in.dd's record 7
    assert "the native is what decoys are measured against, not what the energy is given" in runs["measure"][1]
    assert "a benchmark run (--benchmark), the energy knows the native" in runs["benchmark"][1]
    assert "the given native, to measure decoys against; block 1" in open(measure / "in.dd").read().splitlines()[6]
    assert "benchmark run:" in open(bench / "in.dd").read().splitlines()[6]


# ----------------------------------------------------------------------------------------------
# Refusals: each is reported before anything is written


def _pdb(lines):
    return "".join(lines) + "END\n"


def _residues(names, atoms=("N", "CA", "C", "O")):
    out, s = [], 1
    for i, name in enumerate(names, start=1):
        for a in atoms:
            out.append(f"ATOM  {s:5d}  {a:<3s} {name:3s} A{i:4d}    {3.8 * i:8.3f}{0:8.3f}{0:8.3f}  1.00  0.00           {a[0]}\n")
            s += 1
    return out


REFUSALS = [
    # (case, files to write, arguments, text of the message)
    ("unknown residue", {"x.pdb": _pdb(_residues(["ALA"] * 6 + ["XYZ"] + ["ALA"] * 6))},
     ["--pdb", "x.pdb"], "x.pdb: residue XYZ A 7 is not one of the twenty amino acids"),
    ("chain too short", {"x.pdb": _pdb(_residues(["ALA"] * 6))},
     ["--pdb", "x.pdb"], "x.pdb: a chain of at least 10 residues for this model, found 6"),
    ("no C-alpha atoms", {"x.pdb": _pdb(_residues(["ALA"] * 12, atoms=("N", "C", "O")))},
     ["--pdb", "x.pdb"], "x.pdb: C-alpha atoms in chain A"),
    ("missing chain", {"x.pdb": _pdb(_residues(["ALA"] * 12))},
     ["--pdb", "x.pdb", "--chain", "B"], "x.pdb: a chain B (chains: A)"),
    ("unknown letter", {"t.fa": ">t\nACDEFGHIKLMNPQRSTVWXY\n", "p.txt": "C" * 21},
     ["--fasta", "t.fa", "--ss", "p.txt"], "t.fa:2: one of the twenty amino-acid letters, found 'X' at residue 20"),
    ("prediction length", {"t.fa": ">t\n" + SEQ + "\n", "p.txt": SS[:-1]},
     ["--fasta", "t.fa", "--ss", "p.txt"], "p.txt: a plain H/E/C string of 36 residues (the sequence's length), found 35"),
    ("alignment of another target", {"t.fa": ">t\n" + SEQ + "\n", "a.fa": ">t\n" + SEQ[:-1] + "W\n>x\n" + SEQ + "\n"},
     ["--fasta", "t.fa", "--template", HELIX_HAIRPIN + ":a.fa"], "a.fa: the target's sequence as its first record"),
    ("alignment of another template", {"t.fa": ">t\n" + SEQ + "\n", "a.fa": ">t\n" + SEQ + "\n>x\n" + SEQ[:-1] + "W\n"},
     ["--fasta", "t.fa", "--template", HELIX_HAIRPIN + ":a.fa"], f"a.fa: the sequence of {HELIX_HAIRPIN} as its second record"),
    ("no input", {}, [], "give one of --pdb FILE"),
    ("start without a structure", {"t.fa": ">t\n" + SEQ + "\n", "p.txt": SS},
     ["--fasta", "t.fa", "--ss", "p.txt", "--start", "extended"], "--start belongs to --pdb"),
    ("benchmark without a native", {"t.fa": ">t\n" + SEQ + "\n"},
     ["--fasta", "t.fa", "--template", HELIX_HAIRPIN, "--benchmark"], "--benchmark needs --reference"),
]


@pytest.mark.parametrize("case,files,args,text", REFUSALS, ids=[c[0] for c in REFUSALS])
def test_refusals(tmp_path, case, files, args, text):
    for name, content in files.items():
        (tmp_path / name).write_text(content)
    r = kit("prepare", *args, "run", cwd=tmp_path)
    assert r.returncode == 2
    assert text in r.stderr, r.stderr
    assert not (tmp_path / "run").exists()


def test_existing_files_kept_without_force(tmp_path):
    out = tmp_path / "run"
    out.mkdir()
    (out / "in.dd").write_text("mine\n")
    r = kit("prepare", "--pdb", HELIX_HAIRPIN, out)
    assert r.returncode == 2 and "--force overwrites them" in r.stderr and "in.dd" in r.stderr
    assert os.listdir(out) == ["in.dd"] and (out / "in.dd").read_text() == "mine\n"
    assert kit("prepare", "--pdb", HELIX_HAIRPIN, "--force", out).returncode == 0
    assert (out / "in.dd").read_text() != "mine\n"


def test_missing_residues_without_full_sequence(tmp_path):
    """Without SEQRES the missing loop is counted from the numbering and written as glycines."""
    p = tmp_path / "noseqres.pdb"
    p.write_text("".join(l for l in open(AWKWARD) if not l.startswith("SEQRES")))
    out = tmp_path / "run"
    r = kit("prepare", "--pdb", p, out)
    assert r.returncode == 0, r.stderr
    assert "2 missing residue(s) between A 17 and A 20, without a full sequence: written as GLY" in r.stderr
    assert "  missing      -> 18-19 (GLY GLY)\n" in r.stdout
    assert read_seq_stru(out / "seq.stru", 36).one_letter == SEQ[:17] + "GG" + SEQ[19:]


# ----------------------------------------------------------------------------------------------
# C-alpha-only files and chain breaks


@pytest.mark.parametrize("example", ["villin", "il2"])
def test_c_alpha_rule_gives_the_examples_secondary_structure(example):
    """The C-alpha rule reproduces the bundled examples' seq.stru from their init.dat (il2 with its
    four residues without coordinates)."""
    d = os.path.join(REPO, "examples", example)
    L, _ = read_rmsinp(os.path.join(d, "rmsinp"))
    (numbers, xyz), = read_init_dat(os.path.join(d, "init.dat"), L)
    ca = np.full((L, 3), np.nan)
    ca[numbers - 1] = xyz
    codes = [CODES[s] for s in prepare.ca_secondary(ca)]
    assert codes == list(read_seq_stru(os.path.join(d, "seq.stru"), L).sec)


def _ca_only(numbers, xyz, names=None):
    names = names or ["ALA"] * len(numbers)
    return _pdb(f"ATOM  {k:5d}  CA  {n:3s} A{num:4d}{ins:1s}   {p[0]:8.3f}{p[1]:8.3f}{p[2]:8.3f}  1.00  0.00           C\n"
                for k, (n, (num, ins), p) in enumerate(zip(names, numbers, xyz), start=1))


def _walk(steps):
    """C-alpha positions along x, y zig-zag, with the given bond lengths."""
    xyz = [np.zeros(3)]
    for k, b in enumerate(steps):
        d = np.array([1.0, 1.0 if k % 2 else -1.0, 0.0]) / np.sqrt(2.0)
        xyz.append(xyz[-1] + b * d)
    return np.array(xyz)


LATTICE_BOND = np.sqrt(26) * 0.87     # the lattice's longest bond, 4.44 A
BREAKS = [
    # (case, numbering, bond lengths, residues in the run or the refusal's text)
    ("lattice bonds, consecutive numbers", [(i, "") for i in range(1, 16)], [LATTICE_BOND] * 14, 15),
    ("numbering gap of three", [(i, "") for i in range(1, 8)] + [(i, "") for i in range(11, 19)],
     [3.8] * 6 + [12.0] + [3.8] * 7, 18),
    ("insertion codes", [(i, "") for i in range(1, 8)] + [(7, "A"), (7, "B")] + [(i, "") for i in range(8, 14)],
     [3.8] * 14, 15),
    ("numbering runs back, bonded", [(i, "") for i in range(101, 108)] + [(i, "") for i in range(1, 9)],
     [3.8] * 14, 15),
    ("numbering runs back, 11 A apart", [(i, "") for i in range(101, 108)] + [(i, "") for i in range(1, 9)],
     [3.8] * 6 + [11.0] + [3.8] * 7, 17),
    ("numbering repeats", [(i, "") for i in range(1, 8)] + [(i, "") for i in range(1, 9)], [3.8] * 14,
     "each residue number once in chain A, found A 1 twice"),
    ("neighbours 7.6 A apart", [(i, "") for i in range(1, 16)], [3.8] * 6 + [7.6] + [3.8] * 7, 16),
    ("breaks the numbering does not account for", [(i, "") for i in range(1, 16)], [3.8, 7.6] * 7,
     "7 residues would be added at C-alpha gaps between residues numbered as neighbours"),
]


@pytest.mark.parametrize("case,numbers,bonds,expect", BREAKS, ids=[c[0] for c in BREAKS])
def test_chain_breaks_follow_the_numbering(tmp_path, case, numbers, bonds, expect):
    (tmp_path / "ca.pdb").write_text(_ca_only(numbers, _walk(bonds)))
    r = kit("prepare", "--pdb", "ca.pdb", "run", cwd=tmp_path)
    if isinstance(expect, str):
        assert r.returncode == 2 and expect in r.stderr, r.stderr
        assert not (tmp_path / "run").exists()
        return
    assert r.returncode == 0, r.stderr
    assert read_rmsinp(tmp_path / "run" / "rmsinp")[0] == expect
    assert "secondary structure (C-alpha geometry: the file has C-alpha atoms only)" in r.stdout


@pytest.mark.parametrize("how", ["export", "cluster"])
def test_a_model_of_the_kit_prepared_again(villin_run, tmp_path, how):
    """A C-alpha model the kit wrote (lattice bonds up to 4.44 A) is read back with its own
    residues, helix from its C-alpha geometry where the native's helices are (the short run stays
    near them), and restraints; as a template it aligns every residue."""
    if how == "export":
        model = tmp_path / "model.pdb"
        assert kit("export", villin_run, model, "--lowest", 1).returncode == 0
    else:
        assert kit("cluster", villin_run, tmp_path / "best", "--models", 1).returncode == 0
        model = tmp_path / "best" / "model1.pdb"
    out = tmp_path / "again"
    r = kit("prepare", "--pdb", model, out)
    assert r.returncode == 0, r.stderr
    assert "missing residue" not in r.stderr
    assert "secondary structure (C-alpha geometry: the file has C-alpha atoms only)" in r.stdout
    seq = read_seq_stru(out / "seq.stru", 35)
    assert read_rmsinp(out / "rmsinp")[0] == 35
    native = read_seq_stru(os.path.join(villin_run, "seq.stru"), 35).sec
    helices = np.split(np.flatnonzero(native == 2), np.flatnonzero(np.diff(np.flatnonzero(native == 2)) > 1) + 1)
    assert len(helices) == 3 and all((seq.sec[h] == 2).sum() >= 3 for h in helices)
    assert (seq.sec[native == 2] == 2).mean() >= 0.6
    assert len(pairs_of(out / "ssdis.dat")) > 0
    fasta = tmp_path / "t.fa"
    fasta.write_text(">villin\n" + seq.one_letter + "\n")
    r = kit("prepare", "--fasta", fasta, "--template", model, tmp_path / "tpl")
    assert r.returncode == 0, r.stderr
    assert f"template {model}: 35 target residues aligned (coverage 100.0 % of the target), 35 identical" in r.stdout


def test_ss_given_with_a_structure(tmp_path):
    (tmp_path / "p.txt").write_text("C" * 36 + "\n")
    r = kit("prepare", "--pdb", HELIX_HAIRPIN, "--ss", tmp_path / "p.txt", tmp_path / "run")
    assert r.returncode == 0, r.stderr
    assert f"secondary structure (from {tmp_path / 'p.txt'}): " + "C" * 36 in r.stdout
    assert list(read_seq_stru(tmp_path / "run" / "seq.stru", 36).sec) == [1] * 36


# ----------------------------------------------------------------------------------------------
# Choices prepare makes are said; pairs it cannot honour are refused


def _two_chains():
    lines = [l for l in open(HELIX_HAIRPIN) if l.startswith("ATOM")]
    return "".join(lines) + "TER\n" + "".join(l[:21] + "B" + l[22:] for l in lines) + "END\n"


def _two_models():
    lines = [l for l in open(HELIX_HAIRPIN) if l.startswith("ATOM")]
    return "MODEL        1\n" + "".join(lines) + "ENDMDL\nMODEL        2\n" + "".join(lines) + "ENDMDL\nEND\n"


CHOICES = [
    # (case, files, arguments, status, stream, text)
    ("pdb with fasta", {"t.fa": ">t\n" + SEQ + "\n"}, ["--pdb", HELIX_HAIRPIN, "--fasta", "t.fa"], 2, "stderr",
     "--pdb and --fasta both name the target's sequence: give one"),
    ("chain without pdb", {"t.fa": ">t\n" + SEQ + "\n", "p.txt": SS}, ["--fasta", "t.fa", "--ss", "p.txt", "--chain", "B"],
     2, "stderr", "--chain belongs to --pdb"),
    ("two chains", {"x.pdb": _two_chains()}, ["--pdb", "x.pdb"], 0, "stdout",
     "x.pdb: chain A taken (the first protein chain); other chains: B (--chain chooses)"),
    ("two models", {"x.pdb": _two_models()}, ["--pdb", "x.pdb"], 0, "stdout", "x.pdb: model 1 of 2 used"),
    ("fasta of two records", {"t.fa": ">first\n" + SEQ + "\n>second\nACDEF\n", "p.txt": SS},
     ["--fasta", "t.fa", "--ss", "p.txt"], 0, "stderr", "t.fa: 2 records; the first (first) is used, the other 1 left out"),
    ("name shortened", {}, ["--pdb", HELIX_HAIRPIN, "--name", "helix hairpin"], 0, "stdout",
     "target name 'helix hairpin' written as 'helix_hair'"),
    ("ligands left out", {}, ["--pdb", AWKWARD], 0, "stdout", "left out of chain A: 1 SO4, 1 water"),
]


@pytest.mark.parametrize("case,files,args,status,stream,text", CHOICES, ids=[c[0] for c in CHOICES])
def test_choices_are_said(tmp_path, case, files, args, status, stream, text):
    for name, content in files.items():
        (tmp_path / name).write_text(content)
    r = kit("prepare", *args, "run", cwd=tmp_path)
    assert r.returncode == status, r.stderr
    assert text in getattr(r, stream), r.stdout + r.stderr


# ----------------------------------------------------------------------------------------------
# Run length


def _records(path):
    lines = open(path).read().splitlines()
    return lines[0], lines[1]


def test_run_length_given_or_from_the_chain_length(tmp_path):
    from torvel_kit import runlength
    r = kit("prepare", "--pdb", HELIX_HAIRPIN, tmp_path / "default")
    assert r.returncode == 0
    hours, cycles = runlength.default_hours(36), runlength.default_cycles(36)
    p = prepare.writer  # noqa: F841 (the module under test writes in.dd)
    from torvel_kit.reader import read_in_dd
    params = read_in_dd(tmp_path / "default" / "in.dd")
    assert (params.hour_max, params.ncycle) == (pytest.approx(hours), cycles)
    assert f"run length: {cycles} cycles (torvel-kit's default for 36 residues)" in r.stdout
    rec1, rec2 = _records(tmp_path / "default" / "in.dd")
    assert "default for 36 residues" in rec1 and "default for 36 residues" in rec2

    r = kit("prepare", "--pdb", HELIX_HAIRPIN, "--cycles", 250, "--hours", 1.5, "--seed", 1234, tmp_path / "given")
    assert r.returncode == 0
    params = read_in_dd(tmp_path / "given" / "in.dd")
    assert (params.hour_max, params.ncycle, params.random_seed) == (1.5, 250, 1234)
    assert "run length: 250 cycles (given with --cycles), at most 1.5 processor hours (given with --hours)" in r.stdout
    # template mode: the budget is divided among the templates, so the default grows with them
    tpl = shifted_template(tmp_path)
    r = kit("prepare", "--fasta", write_fasta(tmp_path), "--template", tpl, "--template", tpl, tmp_path / "t")
    assert r.returncode == 0, r.stderr
    assert read_in_dd(tmp_path / "t" / "in.dd").hour_max == pytest.approx(2 * hours)


@pytest.mark.parametrize("args,text", [(["--cycles", "0"], "--cycles: expected a number of cycles in 1.."),
                                       (["--hours", "-1"], "--hours: expected a positive number"),
                                       (["--hours", "nan"], "--hours: expected a positive number"),
                                       (["--seed", "0"], "--seed: expected a seed in 1..")])
def test_run_length_refusals(tmp_path, args, text):
    r = kit("prepare", "--pdb", HELIX_HAIRPIN, *args, "run", cwd=tmp_path)
    assert r.returncode == 2 and text in r.stderr and not (tmp_path / "run").exists()


def test_default_budget_never_shrinks_with_the_chain():
    from torvel_kit import runlength
    lengths = range(prepare.MIN_LENGTH, prepare.MAX_LENGTH + 1)
    hours = [runlength.default_hours(L) / runlength.default_cycles(L) for L in lengths]
    assert all(a <= b for a, b in zip(hours, hours[1:]))


def test_a_failed_write_leaves_the_run_files_as_they_were(tmp_path, monkeypatch):
    out = tmp_path / "run"
    assert kit("prepare", "--pdb", HELIX_HAIRPIN, out).returncode == 0
    before = {n: (out / n).read_bytes() for n in os.listdir(out)}
    import tempfile
    real, calls = tempfile.mkstemp, []

    def failing(*a, **k):
        calls.append(1)
        if len(calls) == 4:
            raise OSError(28, "No space left on device")
        return real(*a, **k)
    monkeypatch.setattr(tempfile, "mkstemp", failing)
    c = prepare.read_chain(AWKWARD, None, prepare.Problems())
    texts = {"rmsinp": "x\n", "seq.stru": "x\n", "init.dat": "x\n", "ssdis.dat": "x\n", "in.dd": "x\n",
             "residues.tsv": prepare.writer.residue_map_text(c.residue_map())}
    with pytest.raises(OSError):
        prepare.writer.write_run_dir(str(out), texts, force=True)
    assert {n: (out / n).read_bytes() for n in os.listdir(out)} == before
