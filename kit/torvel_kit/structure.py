"""Structure files: the one reader of PDB and mmCIF chains with the suite's residue policy (used by
prepare and by every --reference), the writers of C-alpha traces (multi-model PDB and mmCIF with
per-model frame values, single-model PDB files for decoy sets; residues numbered as the run's
residue map says), and the matching of reference residues to the run's."""

import math
import os
from dataclasses import dataclass, field

import numpy as np

from torvel_kit.reader import MODIFIED, ONE_LETTER, RESIDUE_NAMES, RunFileError, read_init_dat


class ExportError(Exception):
    pass


def _pdb_coord(v):
    s = f"{v:8.3f}"
    if len(s) > 8:
        raise ExportError(f"coordinate {v:.3f} does not fit the 8 columns of a PDB file; write mmCIF instead")
    return s


def _pdb_residue(chain, number, icode):
    """Columns 22-27 of a PDB atom record: chain, residue number, insertion code."""
    if len(chain) != 1:
        raise ExportError(f"chain name '{chain}' does not fit the one column of a PDB file; write mmCIF instead")
    if not -999 <= number <= 9999:
        raise ExportError(f"residue number {number} does not fit the 4 columns of a PDB file; write mmCIF instead")
    return f"{chain}{number:4d}{icode or ' '}"


def _residue_ids(L, numbers=None, residues=None):
    """(chain, number, insertion code) per residue: the residue map's when given, else chain A with
    the numbers given or 1..L."""
    if residues is not None:
        return list(zip(residues.chain, residues.number.tolist(), residues.icode))
    nums = range(1, L + 1) if numbers is None else [int(n) for n in numbers]
    return [("A", n, "") for n in nums]


def pdb_atom_lines(names, xyz, bfactors=None, numbers=None, residues=None):
    """ATOM records of one C-alpha trace, serial from 1: chain and numbering from the residue map
    `residues` when given, else chain A with residue numbers `numbers` (default 1..L)."""
    lines = []
    ids = _residue_ids(len(names), numbers, residues)
    for i, (name, p) in enumerate(zip(names, xyz)):
        b = 0.0 if bfactors is None else bfactors[i]
        lines.append(f"ATOM  {i + 1:5d}  CA  {name:3s} {_pdb_residue(*ids[i])}   "
                     f"{_pdb_coord(p[0])}{_pdb_coord(p[1])}{_pdb_coord(p[2])}"
                     f"  1.00{min(b, 999.99):6.2f}           C  ")
    return lines


def filled_remarks(residues):
    """Texts (each short enough for one REMARK line) naming the residues the run filled, none when
    the input had every residue."""
    if residues is None or not residues.filled.any():
        return []
    head = "RESIDUES PLACED BY THE RUN, NOT IN THE INPUT:"
    out, line = [], head
    for item in residues.filled_text().split(", "):
        if len(line) + len(item) + 2 > 69:
            out.append(line)
            line = head
        line += " " + item
    out.append(line)
    return out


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


def write_pdb(path, names, xyz, frame_values=(), title=None, bfactors=None, residues=None):
    """Multi-model PDB: per model a REMARK 250 line with its frame values in the header, then
    MODEL/ENDMDL blocks of C-alpha records (numbered by the residue map `residues` when given)."""
    xyz = np.asarray(xyz)
    if xyz.ndim == 2:
        xyz = xyz[None]
    out = []
    if title:
        out.append(f"TITLE     {title}"[:80])
    out.append("REMARK 250 C-ALPHA TRACE WRITTEN BY TORVEL-KIT FROM A TORVEL TRAJECTORY")
    out.extend(f"REMARK 250 {r}" for r in filled_remarks(residues))
    for m, values in enumerate(frame_values, start=1):
        out.append(frame_remark(m, values))
    L = xyz.shape[1]
    last = _residue_ids(L, None, residues)[-1] if L else None
    for m in range(len(xyz)):
        out.append(f"MODEL     {m + 1:4d}")
        out.extend(pdb_atom_lines(names, xyz[m], None if bfactors is None else bfactors, residues=residues))
        out.append(f"TER   {L + 1:5d}      {names[-1]:3s} {_pdb_residue(*last)}" if L else "TER")
        out.append("ENDMDL")
    out.append("END")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def write_single_pdb(path, names, xyz, remarks=(), bfactors=None, numbers=None, residues=None):
    """One model without MODEL records (the layout skelvin and most tools read); numbered by the
    residue map `residues`, or chain A with `numbers` (default 1..L)."""
    out = [f"REMARK 250 {r}" for r in list(remarks) + filled_remarks(residues)]
    out.extend(pdb_atom_lines(names, xyz, bfactors, numbers, residues))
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


def write_cif(path, names, xyz, frame_values=(), title="torvel", residues=None):
    """mmCIF with one model per frame (pdbx_PDB_model_num) and a _torvel_frame loop giving each
    model's frame values. The author numbering (auth_asym_id, auth_seq_id, pdbx_PDB_ins_code) is the
    residue map's when given; a _torvel_filled_residue loop names the residues the run filled."""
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
    ids = _residue_ids(len(names), None, residues)
    if residues is not None and residues.filled.any():
        out += ["loop_", "_torvel_filled_residue.label_seq_id", "_torvel_filled_residue.auth_asym_id",
                "_torvel_filled_residue.auth_seq_id", "_torvel_filled_residue.pdbx_PDB_ins_code"]
        out += [f"{i + 1} {_cif_value(ids[i][0])} {ids[i][1]} {ids[i][2] or '?'}"
                for i in np.flatnonzero(residues.filled)]
        out.append("#")
    out += ["loop_"] + ["_atom_site." + c for c in (
        "group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
        "label_asym_id", "label_entity_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y",
        "Cartn_z", "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num")]
    serial = 0
    for m in range(len(xyz)):
        for i, (n, p) in enumerate(zip(names, xyz[m])):
            serial += 1
            chain, num, icode = ids[i]
            out.append(f"ATOM {serial} C CA . {n} A 1 {i + 1} {icode or '?'} {p[0]:.3f} {p[1]:.3f} {p[2]:.3f} "
                       f"1 0 {num} {_cif_value(chain)} {m + 1}")
    out.append("#")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def print_numbering(residues, out=None):
    """The line a command prints when its models hold residues the run filled."""
    import sys
    if residues is not None and residues.filled.any():
        print(f"residues placed by the run, not in the input: {residues.filled_text()} (REMARK 250 says so "
              "in each PDB file)", file=out or sys.stdout)


def decoy_numbering(residues):
    """The numbering of a decoy set for skelvin, which pairs residues by number alone: the input's
    (the run's residue map) unless it uses a number twice (insertion codes), then chain A, 1..L;
    with the line that says so, or None."""
    from torvel_kit.reader import default_residue_map
    if residues.numbers_unique:
        return residues, None
    plain = default_residue_map(residues.name)
    plain.filled = residues.filled.copy()
    return (plain,
            "decoys numbered 1..L: the input's numbering uses residue numbers twice (insertion codes), "
            "which skelvin cannot tell apart")


def write_structure(path, names, xyz, frame_values=(), title=None, residues=None):
    """PDB or mmCIF by the file name's extension (.cif or .mmcif for mmCIF)."""
    if str(path).lower().endswith((".cif", ".mmcif")):
        write_cif(path, names, xyz, frame_values, title or "torvel", residues)
    else:
        write_pdb(path, names, xyz, frame_values, title, residues=residues)


# ----------------------------------------------------------------------------------------------
# Reading chains: one residue policy for prepare and every reference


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


@dataclass
class Residue:
    """One residue of a chain as the policy reads it. parent: the standard residue it stands for
    (a modified residue's parent), None for an amino acid outside the twenty and the known
    modified ones; ca: C-alpha position or None; atoms: the gemmi residue (for DSSP)."""
    chain: str
    number: int
    icode: str
    name: str
    parent: object
    ca: object
    atoms: object

    @property
    def label(self):
        return f"{self.chain} {self.number}{self.icode}"


@dataclass
class StructureChain:
    """One chain of a structure file's first model, read by the residue policy."""
    path: str
    chain: str
    residues: list
    other_chains: list            # the file's other protein chains
    n_models: int
    altloc: bool                  # the file gave alternate locations in this chain (the first is kept)
    left_out: dict = field(default_factory=dict)   # waters and other groups left out: name -> count
    full_sequence: object = None  # the chain's full sequence (SEQRES or entity), standard names

    @property
    def backbone(self):
        """Whether the file has backbone atoms beside the C-alpha (DSSP needs N, C and O)."""
        return any(r.atoms.find_atom("N", "*") is not None and r.atoms.find_atom("C", "*") is not None
                   for r in self.residues)


def _is_amino_acid(name):
    import gemmi
    info = gemmi.find_tabulated_residue(name)
    return info is not None and info.is_amino_acid()


def _ca_position(res):
    """The C-alpha atom (named CA, a carbon first) as a position, or None."""
    atoms = [a for a in res if a.name == "CA"]
    atoms = [a for a in atoms if a.element.name == "C"] or atoms
    return np.array([atoms[0].pos.x, atoms[0].pos.y, atoms[0].pos.z]) if atoms else None


def _is_protein(chain):
    return any(r.name in RESIDUE_NAMES or r.name in MODIFIED for r in chain)


def read_chain(path, chain_id=None, prefer=None):
    """One chain of a structure file's first model under the suite's residue policy: standard
    residues as they are, modified residues (MSE, SEP, ...; ATOM or HETATM) as their parent,
    other amino acids kept with parent None, of alternate locations the first, waters and other
    groups left out. The chain is chain_id (an error when the file has none of that name), else
    prefer when the file has it, else the first protein chain."""
    st = read_structure_file(path)
    model = st[0]
    names = [c.name for c in model]
    if chain_id:
        if chain_id not in names:
            raise RunFileError(path, 0, f"a chain {chain_id} (chains: {' '.join(names)})")
        name = chain_id
    else:
        protein = [c.name for c in model if _is_protein(c)]
        if prefer is not None and prefer in protein:
            name = prefer
        elif protein:
            name = protein[0]
        else:
            raise RunFileError(path, 0, "a protein chain")
    altloc = any(a.has_altloc() for r in model[name] for a in r)
    for res in model[name]:
        atoms = [(a.name, a.altloc) for a in res]
        if len(set(atoms)) != len(atoms):
            # gemmi joins the records of one residue number into one residue: the numbering repeats
            raise RunFileError(path, 0, f"each residue number once in chain {name}, found {name} "
                                        f"{res.seqid.num}{res.seqid.icode.strip()} twice (renumber the file)")
    st.remove_alternative_conformations()   # keeps the first conformer of every atom and residue
    st.setup_entities()
    chain = st[0][name]
    out = StructureChain(str(path), name, [], sorted({c.name for c in st[0] if _is_protein(c)} - {name}),
                         len(st), altloc)
    for res in chain:
        rname = res.name.strip()
        if res.is_water() or not (rname in RESIDUE_NAMES or rname in MODIFIED or res.het_flag == "A"
                                  or _is_amino_acid(rname)):
            key = "water" if res.is_water() else rname
            out.left_out[key] = out.left_out.get(key, 0) + 1
            continue
        parent = rname if rname in RESIDUE_NAMES else MODIFIED.get(rname)
        out.residues.append(Residue(name, res.seqid.num, res.seqid.icode.strip(), rname, parent,
                                    _ca_position(res), res))
    polymer = chain.get_polymer()
    ent = st.get_entity_of(polymer) if len(polymer) else None
    if ent is not None and ent.full_sequence:
        out.full_sequence = [MODIFIED.get(n.split(",")[0], n.split(",")[0]) for n in ent.full_sequence]
    return out


# ----------------------------------------------------------------------------------------------
# Reference structures


class Reference:
    """C-alpha trace of a reference structure paired with the run's residues.

    run_index: index (0-based) into the run's chain of each paired residue; xyz: the reference's
    coordinates of those residues; n_residues: every C-alpha of the reference (the TM-score and
    GDT-TS normalise by it); matched_by: how the residues were paired."""

    def __init__(self, source, run_index, xyz, n_residues, identity, matched_by="run numbering"):
        self.source = source
        self.run_index = np.asarray(run_index, dtype=int)
        self.xyz = np.asarray(xyz, dtype=float)
        self.n_residues = n_residues
        self.identity = identity
        self.matched_by = matched_by

    @property
    def matched(self):
        return len(self.run_index)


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


def read_reference(path, run_names, residue_map=None):
    """A reference structure (PDB or mmCIF) read by the residue policy, its residues with C-alpha
    atoms paired with the run's. When the run has a residue map from its input and the reference
    holds that chain with the run's residues under the map's numbers (same names), residues pair
    by chain and number; otherwise by a global sequence alignment."""
    by_number = residue_map is not None and residue_map.from_file
    sc = read_chain(path, prefer=residue_map.chain[0] if by_number else None)
    res = [r for r in sc.residues if r.ca is not None]
    names = [r.parent or r.name for r in res]
    xyz = np.array([r.ca for r in res]).reshape(-1, 3)
    pairs = align_sequences(list(run_names), names)
    same = sum(run_names[i] == names[j] for i, j in pairs)
    if by_number:
        # the same chain: every residue found under the map's numbers is the run's residue, and
        # the numbers pair no fewer residues than the alignment finds identical
        where = {(r.chain, r.number, r.icode): j for j, r in enumerate(res)}
        keys = zip(residue_map.chain, residue_map.number.tolist(), residue_map.icode)
        numbered = [(i, where[k]) for i, k in enumerate(keys) if k in where]
        if numbered and len(numbered) >= same and all(run_names[i] == names[j] for i, j in numbered):
            return Reference(str(path), [i for i, _ in numbered], xyz[[j for _, j in numbered]], len(res), 1.0,
                             "chain and residue number")
    identity = same / len(pairs) if pairs else 0.0
    return Reference(str(path), [i for i, _ in pairs], xyz[[j for _, j in pairs]], len(res), identity,
                     "sequence alignment")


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
    return read_reference(source, run.sequence.names, run.residue_map)
