"""torvel-kit allatom: full-atom models rebuilt from the C-alpha traces of held-out crystal chains
(backbone close to the crystal's, C-alpha kept, no clashes, bond lengths of proteins), from a torvel
lattice model (read back by gemmi, mdtraj and TMscore), with the input's chains, numbering and
names kept; and the refusals."""

import os
import re
import shutil
import subprocess

import numpy as np
import pytest

from conftest import KIT, kit, needs_tmscore

pytest.importorskip("openmm", reason="OpenMM (python3-simtk) is not installed")
pytest.importorskip("pdbfixer", reason="pdbfixer (python3-pdbfixer) is not installed")
gemmi = pytest.importorskip("gemmi")

from torvel_kit import allatom  # noqa: E402

FIX = os.path.join(KIT, "tests", "fixtures")
# Bond lengths of the crystal chains of the structure set (Angstrom), with the spread the model may
# show: N-CA, CA-C, C=O within a residue, C-N to the next residue.
BONDS = {("N", "CA", 0): 1.459, ("CA", "C", 0): 1.525, ("C", "O", 0): 1.233, ("C", "N", 1): 1.330}
BOND_TOLERANCE = 0.05


def ca_only(src, dst, renumber=None):
    """The C-alpha records of src written to dst; renumber: (chain, first number, insertion code
    of the third residue) to give the trace another chain name and numbering."""
    out = []
    k = 0
    for line in open(src):
        if line.startswith("ATOM") and line[12:16] == " CA ":
            if renumber:
                chain, first, ins = renumber
                num, code = first + k, " "
                if k >= 2:
                    num, code = (first + 1, ins) if k == 2 else (first + k - 1, " ")
                line = f"{line[:21]}{chain}{num:4d}{code}{line[27:]}"
            out.append(line.rstrip("\n"))
            k += 1
    with open(dst, "w") as f:
        f.write("\n".join(out + ["TER", "END"]) + "\n")


def residues_of(path):
    st = gemmi.read_structure(str(path))
    return [(ch.name, r.seqid.num, r.seqid.icode, r.name, {a.name: np.array(a.pos.tolist()) for a in r})
            for ch in st[0] for r in ch]


def bond_deviation(res):
    worst = 0.0
    for i, r in enumerate(res):
        for (a, b, step), ideal in BONDS.items():
            if i + step < len(res) and a in r[4] and b in res[i + step][4]:
                worst = max(worst, abs(np.linalg.norm(r[4][a] - res[i + step][4][b]) - ideal))
    return worst


@pytest.fixture(scope="module")
def natives(tmp_path_factory):
    """Each held-out native rebuilt from its C-alpha trace once: (native residues, result, output
    residues)."""
    d = tmp_path_factory.mktemp("natives")
    out = {}
    for cid in ("1ail_A", "1kh0_A", "1iib_A"):
        src = os.path.join(FIX, f"native_{cid}.pdb")
        trace = d / f"{cid}_ca.pdb"
        ca_only(src, trace)
        result = allatom.rebuild(str(trace))
        path = d / f"{cid}_aa.pdb"
        allatom.write_structure(result.structure, str(path))
        out[cid] = (residues_of(src), result, residues_of(path))
    return out


@pytest.mark.parametrize("cid", ["1ail_A", "1kh0_A", "1iib_A"])
def test_native_rebuilt_close_to_crystal_without_clashes(natives, cid):
    native, result, model = natives[cid]
    assert [r[:4] for r in model] == [r[:4] for r in native]
    got = np.array([r[4][a] for r in model for a in ("N", "C", "O")])
    want = np.array([r[4][a] for r in native for a in ("N", "C", "O")])
    assert np.sqrt(((got - want) ** 2).sum(1).mean()) <= 0.5
    ca_got = np.array([r[4]["CA"] for r in model])
    ca_want = np.array([r[4]["CA"] for r in native])
    assert np.linalg.norm(ca_got - ca_want, axis=1).max() <= 0.3
    assert result.clashes == []
    assert bond_deviation(model) <= BOND_TOLERANCE
    # every heavy atom of each residue type is there, and the chain's last residue has its OXT
    for r in model:
        assert {"N", "CA", "C", "O"} <= set(r[4])
        assert ("CB" in r[4]) == (r[3] != "GLY")
    assert "OXT" in model[-1][4] and all("OXT" not in r[4] for r in model[:-1])


def test_chain_numbering_names_gap_and_island(tmp_path):
    """Chain X numbered from 201 with an insertion code; residues 230-232 cut out (a gap) and
    240-242 and 245-247 (leaving an island of two residues, 243-244, too short for a frame): the
    numbering is the input's, the gap is not bridged by a peptide bond, no OXT sits at it, and the
    island is left out with a note naming it."""
    trace = tmp_path / "x.pdb"
    ca_only(os.path.join(FIX, "native_1kh0_A.pdb"), trace, renumber=("X", 201, "A"))
    cut = {230, 231, 232, 240, 241, 242, 245, 246, 247}
    lines = [ln for ln in open(trace) if not (ln.startswith("ATOM") and int(ln[22:26]) in cut)]
    trace.write_text("".join(lines))
    out = tmp_path / "x_aa.cif"
    p = kit("allatom", trace, out)
    assert p.returncode == 0, p.stderr
    src = residues_of(trace)
    got = residues_of(out)
    assert [r[:4] for r in got] == [r[:4] for r in src if r[1] not in (243, 244)]
    assert got[2][1:3] == (202, "A")
    assert "X/" in p.stderr and " 243" in p.stderr and " 244" in p.stderr
    k = next(i for i, r in enumerate(got) if r[1] == 233)
    assert np.linalg.norm(got[k - 1][4]["C"] - got[k][4]["N"]) > 2.5
    assert "OXT" not in got[k - 1][4] and "OXT" in got[-1][4]
    assert re.search(r" 0 heavy-atom pairs closer", p.stdout)


def test_lattice_model_rebuilt_and_read_by_the_field_s_tools(villin_run, tmp_path):
    """The coldest frame of lowest energy of a short villin run (C-alpha bonds of the lattice)."""
    trace = tmp_path / "lattice.pdb"
    p = kit("export", villin_run, trace, "--lowest", "1")
    assert p.returncode == 0, p.stderr
    out = tmp_path / "lattice_aa.pdb"
    p = kit("allatom", trace, out, "--hydrogens")
    assert p.returncode == 0, p.stderr
    st = gemmi.read_structure(str(out))
    assert len(st[0]) == 1 and len(st[0][0]) == 35
    assert any(a.element.name == "H" for r in st[0][0] for a in r)
    result = allatom.rebuild(str(trace))
    assert result.clashes == []
    assert result.ca_shift < 1.0
    mdtraj = pytest.importorskip("mdtraj")
    assert mdtraj.load(str(out)).n_residues == 35


@needs_tmscore
def test_lattice_model_read_by_tmscore(villin_run, tmp_path):
    trace = tmp_path / "lattice.pdb"
    assert kit("export", villin_run, trace, "--lowest", "1").returncode == 0
    out = tmp_path / "lattice_aa.pdb"
    assert kit("allatom", trace, out).returncode == 0
    p = subprocess.run([shutil.which("TMscore"), str(out), str(trace)], capture_output=True, text=True)
    assert p.returncode == 0
    m = re.search(r"TM-score\s*=\s*([\d.]+)", p.stdout)
    assert m and float(m.group(1)) > 0.95


def test_same_input_same_bytes(tmp_path):
    trace = tmp_path / "t.pdb"
    ca_only(os.path.join(FIX, "native_1kh0_A.pdb"), trace)
    outs = []
    for k in range(2):
        out = tmp_path / f"o{k}.pdb"
        assert kit("allatom", trace, out).returncode == 0
        outs.append(out.read_bytes())
    assert outs[0] == outs[1]


@pytest.mark.parametrize("case, expected", [
    ("missing", "missing"),
    ("nonstandard", "twenty standard types, found MSE"),
    ("two_residues", "a piece of at least three residues"),
    ("no_ca", "a chain with C-alpha atoms"),
])
def test_refused_input_is_one_line_status_2(tmp_path, case, expected):
    trace = tmp_path / "in.pdb"
    src = os.path.join(FIX, "native_1ail_A.pdb")
    ca_only(src, trace)
    lines = trace.read_text().splitlines()
    if case == "nonstandard":
        lines[5] = lines[5][:17] + "MSE" + lines[5][20:]
    elif case == "two_residues":
        lines = [ln for ln in lines if ln.startswith("ATOM")][:2]
    elif case == "no_ca":
        lines = [ln.replace(" CA ", " N  ") for ln in lines]
    if case != "missing":
        trace.write_text("\n".join(lines) + "\n")
    else:
        trace = tmp_path / "absent.pdb"
    out = tmp_path / "out.pdb"
    p = kit("allatom", trace, out)
    assert p.returncode == 2
    assert expected in p.stderr and len(p.stderr.strip().splitlines()) == 1
    assert not out.exists()
