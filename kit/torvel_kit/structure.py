"""Structure files of C-alpha traces: multi-model PDB and mmCIF writers (chain A, residues numbered
from 1, per-model frame values), single-model PDB files for decoy sets, and the reader of reference
structures with the matching of their residues to the run's sequence."""

import math
import os

import numpy as np

from torvel_kit.reader import ONE_LETTER, RunFileError, read_init_dat


class ExportError(Exception):
    pass


def _pdb_coord(v):
    s = f"{v:8.3f}"
    if len(s) > 8:
        raise ExportError(f"coordinate {v:.3f} does not fit the 8 columns of a PDB file; write mmCIF instead")
    return s


def pdb_atom_lines(names, xyz, bfactors=None, numbers=None):
    """ATOM records of one C-alpha trace, chain A: serial from 1, residue numbers from 1 unless
    given."""
    lines = []
    for i, (name, p) in enumerate(zip(names, xyz)):
        b = 0.0 if bfactors is None else bfactors[i]
        num = i + 1 if numbers is None else int(numbers[i])
        lines.append(f"ATOM  {i + 1:5d}  CA  {name:3s} A{num:4d}    "
                     f"{_pdb_coord(p[0])}{_pdb_coord(p[1])}{_pdb_coord(p[2])}"
                     f"  1.00{min(b, 999.99):6.2f}           C  ")
    return lines


def frame_remark(model, values):
    """REMARK 250 line carrying one model's frame values (slot, temperature, cycle, energy...)."""
    items = " ".join(f"{k}={_fmt(v)}" for k, v in values.items())
    return f"REMARK 250 MODEL {model:5d} {items}"


def _fmt(v):
    if isinstance(v, (float, np.floating)):
        if math.isnan(v):
            return "nan"
        return f"{v:.3f}".rstrip("0").rstrip(".") if abs(v) < 1e6 else f"{v:.6g}"
    return str(v)


def write_pdb(path, names, xyz, frame_values=(), title=None, bfactors=None):
    """Multi-model PDB: per model a REMARK 250 line with its frame values in the header, then
    MODEL/ENDMDL blocks of C-alpha records."""
    xyz = np.asarray(xyz)
    if xyz.ndim == 2:
        xyz = xyz[None]
    out = []
    if title:
        out.append(f"TITLE     {title}"[:80])
    out.append("REMARK 250 C-ALPHA TRACE WRITTEN BY TORVEL-KIT FROM A TORVEL TRAJECTORY")
    for m, values in enumerate(frame_values, start=1):
        out.append(frame_remark(m, values))
    L = xyz.shape[1]
    for m in range(len(xyz)):
        out.append(f"MODEL     {m + 1:4d}")
        out.extend(pdb_atom_lines(names, xyz[m], None if bfactors is None else bfactors))
        out.append(f"TER   {L + 1:5d}      {names[-1]:3s} A{L:4d}" if L else "TER")
        out.append("ENDMDL")
    out.append("END")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def write_single_pdb(path, names, xyz, remarks=(), bfactors=None, numbers=None):
    """One model without MODEL records (the layout skelvin and most tools read)."""
    out = [f"REMARK 250 {r}" for r in remarks]
    out.extend(pdb_atom_lines(names, xyz, bfactors, numbers))
    out.append("TER")
    out.append("END")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def _cif_value(v):
    if isinstance(v, (float, np.floating)):
        return "?" if math.isnan(v) else _fmt(float(v))
    if isinstance(v, (int, np.integer)):
        return str(int(v))
    s = str(v)
    return s if s and " " not in s else f"'{s}'"


def write_cif(path, names, xyz, frame_values=(), title="torvel"):
    """mmCIF with one model per frame (pdbx_PDB_model_num) and a _torvel_frame loop giving each
    model's frame values."""
    xyz = np.asarray(xyz)
    if xyz.ndim == 2:
        xyz = xyz[None]
    block = "".join(c if c.isalnum() or c in "_-" else "_" for c in str(title)) or "torvel"
    out = [f"data_{block}", f"_entry.id {block}", "#",
           "_entity.id 1", "_entity.type polymer", "#",
           "_entity_poly.entity_id 1", "_entity_poly.type polypeptide(L)",
           "_entity_poly.pdbx_seq_one_letter_code " + "".join(ONE_LETTER.get(n, "X") for n in names), "#",
           "loop_", "_entity_poly_seq.entity_id", "_entity_poly_seq.num", "_entity_poly_seq.mon_id"]
    out.extend(f"1 {i + 1} {n}" for i, n in enumerate(names))
    out += ["#", "_struct_asym.id A", "_struct_asym.entity_id 1", "#"]
    if len(frame_values):
        keys = list(frame_values[0].keys())
        out += ["loop_", "_torvel_frame.model_num"] + [f"_torvel_frame.{k}" for k in keys]
        for m, values in enumerate(frame_values, start=1):
            out.append(" ".join([str(m)] + [_cif_value(values[k]) for k in keys]))
        out.append("#")
    out += ["loop_"] + ["_atom_site." + c for c in (
        "group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
        "label_asym_id", "label_entity_id", "label_seq_id", "Cartn_x", "Cartn_y", "Cartn_z",
        "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num")]
    serial = 0
    for m in range(len(xyz)):
        for i, (n, p) in enumerate(zip(names, xyz[m])):
            serial += 1
            out.append(f"ATOM {serial} C CA . {n} A 1 {i + 1} {p[0]:.3f} {p[1]:.3f} {p[2]:.3f} 1 0 "
                       f"{i + 1} A {m + 1}")
    out.append("#")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def write_structure(path, names, xyz, frame_values=(), title=None):
    """PDB or mmCIF by the file name's extension (.cif or .mmcif for mmCIF)."""
    if str(path).lower().endswith((".cif", ".mmcif")):
        write_cif(path, names, xyz, frame_values, title or "torvel")
    else:
        write_pdb(path, names, xyz, frame_values, title)


# ----------------------------------------------------------------------------------------------
# Reference structures


class Reference:
    """C-alpha trace of a reference structure paired with the run's residues.

    run_index: index (0-based) into the run's chain of each paired residue; xyz: the reference's
    coordinates of those residues; n_residues: every C-alpha of the reference (the TM-score and
    GDT-TS normalise by it)."""

    def __init__(self, source, run_index, xyz, n_residues, identity):
        self.source = source
        self.run_index = np.asarray(run_index, dtype=int)
        self.xyz = np.asarray(xyz, dtype=float)
        self.n_residues = n_residues
        self.identity = identity

    @property
    def matched(self):
        return len(self.run_index)


def read_structure_file(path):
    """A PDB or mmCIF file read with gemmi; a missing, malformed or empty file is a RunFileError."""
    import gemmi
    if not os.path.isfile(path):
        raise RunFileError(path, 0, "a PDB or mmCIF structure file (missing)")
    try:
        st = gemmi.read_structure(str(path))
    except Exception as e:  # gemmi raises RuntimeError or ValueError on malformed files
        raise RunFileError(path, 0, f"a PDB or mmCIF structure ({e})") from None
    if len(st) == 0:
        raise RunFileError(path, 0, "a structure with at least one model")
    return st


def _ca_trace_gemmi(path):
    st = read_structure_file(path)
    for chain in st[0]:
        names, xyz = [], []
        for res in chain:
            ca = [a for a in res if a.name == "CA" and a.element.name == "C"] or \
                 [a for a in res if a.name == "CA"]
            if not ca or res.het_flag == "H" and res.name not in ONE_LETTER:
                continue
            a = ca[0]
            names.append(res.name)
            xyz.append([a.pos.x, a.pos.y, a.pos.z])
        if names:
            return names, np.array(xyz)
    raise RunFileError(path, 0, "a chain with C-alpha atoms")


def align_sequences(a, b, match=2, mismatch=-1, gap=-2):
    """Global alignment of two residue-name lists; returns the index pairs (i, j) aligned
    (identical or not), in order."""
    n, m = len(a), len(b)
    S = np.zeros((n + 1, m + 1))
    S[:, 0] = gap * np.arange(n + 1)
    S[0, :] = gap * np.arange(m + 1)
    T = np.zeros((n + 1, m + 1), dtype=np.int8)  # 0 diagonal, 1 up (gap in b), 2 left
    T[1:, 0] = 1
    T[0, 1:] = 2
    bb = np.array(b, dtype=object)
    for i in range(1, n + 1):
        sub = np.where(bb == a[i - 1], match, mismatch)
        diag = S[i - 1, :-1] + sub
        up = S[i - 1, 1:] + gap
        row = np.empty(m + 1)
        row[0] = S[i, 0]
        tr = np.empty(m + 1, dtype=np.int8)
        tr[0] = 1
        best = np.where(diag >= up, diag, up)
        tb = np.where(diag >= up, 0, 1)
        for j in range(1, m + 1):  # the left move depends on the row being filled
            left = row[j - 1] + gap
            if left > best[j - 1]:
                row[j], tr[j] = left, 2
            else:
                row[j], tr[j] = best[j - 1], tb[j - 1]
        S[i], T[i] = row, tr
    pairs = []
    i, j = n, m
    while i > 0 or j > 0:
        t = T[i, j]
        if t == 0:
            pairs.append((i - 1, j - 1))
            i, j = i - 1, j - 1
        elif t == 1:
            i -= 1
        else:
            j -= 1
    return pairs[::-1]


def read_reference(path, run_names):
    """A reference structure (PDB or mmCIF) matched to the run's residues by sequence."""
    names, xyz = _ca_trace_gemmi(path)
    pairs = align_sequences(list(run_names), names)
    run_index = [i for i, _ in pairs]
    ref_index = [j for _, j in pairs]
    same = sum(run_names[i] == names[j] for i, j in pairs)
    identity = same / len(pairs) if pairs else 0.0
    return Reference(str(path), run_index, xyz[ref_index], len(names), identity)


def init_dat_reference(path, length):
    """init.dat's first structure: its residue numbers are the run's."""
    structures = read_init_dat(path, length)
    if not structures:
        raise RunFileError(path, 1, "at least one structure")
    numbers, xyz = structures[0]
    return Reference(str(path), numbers - 1, xyz, len(numbers), 1.0)


def load_reference(source, run):
    """--reference FILE: a structure file, or the word init.dat (the run's init.dat)."""
    if source is None:
        return None
    if os.path.basename(source) == "init.dat":
        p = source if os.path.exists(source) else run.path("init.dat")
        return init_dat_reference(p, run.length)
    if not os.path.exists(source):
        raise RunFileError(source, 0, "a reference structure file (missing)")
    return read_reference(source, run.sequence.names)
