"""torvel-kit prepare: a complete run directory from a structure file (PDB or mmCIF), from a
sequence with a secondary-structure prediction, or from a sequence and threading templates.

Everything is read and checked before anything is written: the sequence (modified residues read as
their parent, alternate locations the first, insertion codes and missing residues turned into the
run's numbering 1..L), the secondary structure (DSSP for structures), the restraint pairs, the
starting structures or templates, then rmsinp, seq.stru, init.dat, ssdis.dat, in.dd and the tables."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

from torvel_kit import align, writer
from torvel_kit.reader import ONE_LETTER, RESIDUE_NAMES, RunFileError
from torvel_kit.structure import align_sequences, read_structure_file

# Shortest chain this model folds: the local moves span windows of seven residues, the local
# distance terms reach i, i+4, and an extended start keeps three residues at each end around a gap.
MIN_LENGTH = 10
MAX_LENGTH = 1500

# Common modified residues and the standard residue they derive from.
MODIFIED = {"MSE": "MET", "FME": "MET", "SEP": "SER", "TPO": "THR", "PTR": "TYR", "CSO": "CYS",
            "CSD": "CYS", "CME": "CYS", "CSS": "CYS", "CYX": "CYS", "OCS": "CYS", "SEC": "CYS",
            "MLY": "LYS", "M3L": "LYS", "KCX": "LYS", "ALY": "LYS", "LLP": "LYS", "HYP": "PRO",
            "PCA": "GLU", "CGU": "GLU", "MEN": "ASN", "HIC": "HIS", "HID": "HIS", "HIE": "HIS",
            "HIP": "HIS", "HSD": "HIS", "HSE": "HIS", "HSP": "HIS", "NLE": "LEU", "AIB": "ALA",
            "DAL": "ALA", "TYS": "TYR", "SAC": "SER", "TRQ": "TRP", "ASH": "ASP", "GLH": "GLU",
            "LYN": "LYS"}

THREE = {v: k for k, v in ONE_LETTER.items()}

# A restraint pair joins two helix or strand residues at least four apart whose C-alpha atoms are
# at most this far apart (Angstrom); the bundled examples' pairs follow the same rule.
PAIR_CUTOFF = 7.0
PAIR_MIN_SEPARATION = 4
MAX_PARTNERS = 20
# Largest C-alpha distance of two consecutive residues; a larger one is a chain break.
BOND_MAX = 4.2

# DSSP's eight states onto the model's three: H, G, I helix; E, B strand; the rest coil.
DSSP_TO_SS = {"H": "H", "G": "H", "I": "H", "E": "E", "B": "E"}


class Problems:
    """Collects the warnings printed before the files are written."""

    def __init__(self):
        self.warnings = []

    def warn(self, text):
        self.warnings.append(text)


def add_arguments(p):
    p.add_argument("out_dir", metavar="OUT_DIR", help="the run directory to write")
    src = p.add_argument_group("input (one of --pdb, --fasta with --ss, --fasta with --template)")
    src.add_argument("--pdb", metavar="FILE", help="a structure file (PDB or mmCIF) of the protein")
    src.add_argument("--chain", metavar="C", help="the chain of --pdb (default: the first protein chain)")
    src.add_argument("--start", choices=("native", "extended"),
                     help="with --pdb: start from the structure's C-alpha trace (native) or from an "
                          "extended chain of which only the first and last three residues are given")
    src.add_argument("--fasta", metavar="FILE", help="the target sequence (first record of a FASTA file)")
    src.add_argument("--ss", metavar="FILE",
                     help="secondary-structure prediction: .ss2 or .horiz, or a plain H/E/C string")
    src.add_argument("--template", metavar="FILE[:ALIGNMENT]", action="append", default=[],
                     help="a template structure, optionally with a FASTA pairwise alignment (target "
                          "first, template second); repeat for more templates")
    src.add_argument("--reference", metavar="FILE",
                     help="template mode: the native structure to measure decoys against (default: the "
                          "first template completed over the whole chain); its secondary structure and "
                          "restraints are not given to the energy (see --benchmark)")
    src.add_argument("--benchmark", action="store_true",
                     help="with --reference: a benchmark run, whose energy takes the native's secondary "
                          "structure and restraints (block 1 of seq.stru and ssdis.dat)")
    p.add_argument("--name", help="target name (at most 10 characters; default from the input file)")
    p.add_argument("--force", action="store_true", help="overwrite run files already in OUT_DIR")


# ----------------------------------------------------------------------------------------------
# Structures


class Chain:
    """The residues of one chain in the run's numbering 1..L: names (standard three-letter),
    C-alpha coordinates (NaN for missing residues), labels of the file's residues ('A 20A'), and
    the gemmi residues with coordinates (for DSSP), by run index."""

    def __init__(self, path, chain_id):
        self.path = path
        self.chain_id = chain_id
        self.names = []
        self.ca = []
        self.labels = []      # file label or None for a missing residue
        self.residues = []    # gemmi residue or None

    @property
    def length(self):
        return len(self.names)

    @property
    def sequence(self):
        return "".join(ONE_LETTER[n] for n in self.names)


def _read_gemmi(path):
    st = read_structure_file(path)
    st.remove_alternative_conformations()   # keeps the first conformer of every atom and residue
    st.setup_entities()
    return st


def _label(chain_id, res):
    ins = res.seqid.icode.strip()
    return f"{chain_id} {res.seqid.num}{ins}"


def _is_amino_acid(name):
    import gemmi
    info = gemmi.find_tabulated_residue(name)
    return info is not None and info.is_amino_acid()


def _chain_residues(path, chain, problems, had_altloc):
    """The chain's amino-acid residues as (standard name, file residue); waters and ligands are
    left out, modified residues become their parent with a warning, an unknown residue name that
    stands in the chain is an error."""
    out = []
    for res in chain:
        if res.is_water():
            continue
        name = res.name.strip()
        label = _label(chain.name, res)
        if name in RESIDUE_NAMES:
            out.append((name, res))
        elif name in MODIFIED:
            problems.warn(f"{path}: residue {name} {label} read as its parent {MODIFIED[name]}")
            out.append((MODIFIED[name], res))
        elif res.het_flag == "A" or _is_amino_acid(name):
            raise RunFileError(path, 0, f"residue {name} {label} is not one of the twenty amino acids "
                                        "nor a known modified one")
        # other HETATM groups (ligands, ions) are not part of the chain
    if had_altloc:
        problems.warn(f"{path}: alternate locations in chain {chain.name}: the first of each is used")
    return out


def _has_altloc(path, chain_name):
    """Whether the file gives alternate locations for atoms of the chain (read before gemmi
    drops them)."""
    import gemmi
    st = gemmi.read_structure(str(path))
    return any(a.has_altloc() for r in st[0][chain_name] for a in r) if len(st) else False


def _ca(res):
    for a in res:
        if a.name == "CA":
            return np.array([a.pos.x, a.pos.y, a.pos.z])
    return None


def read_chain(path, chain_id, problems, use_seqres=True):
    """One protein chain of a structure file in the run's numbering (see Chain)."""
    st = _read_gemmi(path)
    model = st[0]
    if chain_id:
        chains = [c for c in model if c.name == chain_id]
        if not chains:
            raise RunFileError(path, 0, f"a chain {chain_id} (chains: {' '.join(c.name for c in model)})")
    else:
        chains = [c for c in model
                  if any(r.name in RESIDUE_NAMES or r.name in MODIFIED for r in c)]
        if not chains:
            raise RunFileError(path, 0, "a protein chain")
    chain = chains[0]
    residues = _chain_residues(path, chain, problems, _has_altloc(path, chain.name))
    if not residues:
        raise RunFileError(path, 0, f"amino-acid residues in chain {chain.name}")
    if not any(_ca(r) is not None for _, r in residues):
        raise RunFileError(path, 0, f"C-alpha atoms in chain {chain.name}")
    seqres = None
    if use_seqres:
        ent = st.get_entity_of(chain.get_polymer()) if len(chain.get_polymer()) else None
        if ent is not None and ent.full_sequence:
            seqres = [MODIFIED.get(n.split(",")[0], n.split(",")[0]) for n in ent.full_sequence]
    c = Chain(path, chain.name)
    # residues without a C-alpha atom count as missing
    for name, res in residues:
        if _ca(res) is None:
            problems.warn(f"{path}: residue {res.name} {_label(chain.name, res)} has no C-alpha atom: "
                          "it is placed by torvel like a missing residue")
    observed = [(n, r) for n, r in residues]
    if seqres and _fill_from_seqres(c, observed, seqres, problems):
        return c
    _fill_from_numbering(c, observed, problems)
    return c


def _append(c, name, res, chain_name):
    c.names.append(name)
    p = _ca(res) if res is not None else None
    c.ca.append(p if p is not None else np.full(3, np.nan))
    c.labels.append(_label(chain_name, res) if res is not None else None)
    c.residues.append(res if p is not None else None)


def _fill_from_seqres(c, observed, seqres, problems):
    """Missing residues inside the chain named by the file's full sequence. False when the
    observed residues do not all match it identically (the full sequence is then not used)."""
    names = [n for n, _ in observed]
    pairs = align_sequences(names, seqres)
    if len(pairs) != len(names) or any(names[i] != seqres[j] for i, j in pairs):
        problems.warn(f"{c.path}: the chain's residues do not match its full sequence (SEQRES); "
                      "missing residues are counted from the numbering instead")
        return False
    for k, (i, j) in enumerate(pairs):
        if k > 0:
            prev_j = pairs[k - 1][1]
            for m in range(prev_j + 1, j):
                _append(c, seqres[m], None, c.chain_id)
        _append(c, observed[i][0], observed[i][1], c.chain_id)
    lead, trail = pairs[0][1], len(seqres) - 1 - pairs[-1][1]
    if lead or trail:
        problems.warn(f"{c.path}: {lead} residue(s) before and {trail} after the first and last residue "
                      "with coordinates are left out of the chain")
    return True


def _fill_from_numbering(c, observed, problems):
    """Without a full sequence: a chain break (consecutive C-alpha atoms further apart than a
    bond) is a run of missing residues, as many as the numbering skips (or as the distance needs);
    their names are unknown and written as GLY."""
    prev = None
    for name, res in observed:
        if prev is not None:
            p, q = _ca(prev), _ca(res)
            if p is not None and q is not None and np.linalg.norm(q - p) > BOND_MAX:
                jump = res.seqid.num - prev.seqid.num - 1
                gap = jump if jump > 0 else max(1, int(round(np.linalg.norm(q - p) / 3.8)) - 1)
                problems.warn(f"{c.path}: {gap} missing residue(s) between {_label(c.chain_id, prev)} and "
                              f"{_label(c.chain_id, res)}, without a full sequence: written as GLY")
                for _ in range(gap):
                    _append(c, "GLY", None, c.chain_id)
        _append(c, name, res, c.chain_id)
        prev = res


def numbering_map(c):
    """Lines 'file residues -> run residues' in ranges."""
    lines, k = [], 0
    n = c.length
    while k < n:
        start = k
        if c.labels[k] is None:
            while k + 1 < n and c.labels[k + 1] is None:
                k += 1
            names = " ".join(c.names[start:k + 1])
            lines.append(f"  missing      -> {start + 1}-{k + 1} ({names})" if k > start
                         else f"  missing      -> {start + 1} ({names})")
        else:
            def num(lab):
                m = re.fullmatch(r"\S+ (-?\d+)", lab)
                return int(m.group(1)) if m else None
            while (k + 1 < n and c.labels[k + 1] is not None and num(c.labels[k]) is not None
                   and num(c.labels[k + 1]) == num(c.labels[k]) + 1):
                k += 1
            a, b = c.labels[start], c.labels[k]
            lines.append(f"  {a}-{b.split()[1]} -> {start + 1}-{k + 1}" if k > start
                         else f"  {a} -> {start + 1}")
        k += 1
    return lines


# ----------------------------------------------------------------------------------------------
# Secondary structure by DSSP


def dssp(c):
    """H/E/C per run residue from mkdssp; residues without coordinates are coil."""
    exe = shutil.which("mkdssp")
    if exe is None:
        raise RunFileError("mkdssp", 0, "the DSSP program (Debian package dssp) on the PATH")
    # mkdssp reads a PDB file that opens with HEADER and CRYST1 records; residues are numbered by
    # their run index, so a missing residue is a numbering gap and the table maps back directly.
    lines = ["HEADER    PROTEIN".ljust(80),
             "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1".ljust(80)]
    serial = 0
    for i, (name, res) in enumerate(zip(c.names, c.residues), start=1):
        if res is None:
            continue
        for a in res:
            serial += 1
            el = a.element.name.upper()
            atom = f" {a.name:<3s}" if len(a.name) < 4 else a.name[:4]
            lines.append(f"ATOM  {serial % 100000:5d} {atom} {name:3s} A{i % 10000:4d}    "
                         f"{a.pos.x:8.3f}{a.pos.y:8.3f}{a.pos.z:8.3f}  1.00  0.00          {el:>2s}")
    lines.append("END")
    with tempfile.TemporaryDirectory(prefix="torvel-kit-dssp") as tmp:
        pdb = os.path.join(tmp, "chain.pdb")
        out = os.path.join(tmp, "chain.dssp")
        with open(pdb, "w") as f:
            f.write("\n".join(lines) + "\n")
        p = subprocess.run([exe, "--output-format", "dssp", pdb, out], capture_output=True, text=True)
        if p.returncode != 0 or not os.path.exists(out):
            raise RunFileError(c.path, 0, "a structure that DSSP can read (mkdssp: " +
                               (p.stderr.strip().splitlines() or ["no output"])[-1] + ")")
        with open(out) as f:
            text = f.read()
    return parse_dssp(text, c.length)


def parse_dssp(text, length):
    ss = ["C"] * length
    body = text.split("  #  RESIDUE", 1)
    if len(body) < 2:
        raise RunFileError("mkdssp", 0, "DSSP output with a residue table")
    for line in body[1].splitlines()[1:]:
        if len(line) < 17 or line[13] == "!":
            continue
        i = int(line[5:10])
        if 1 <= i <= length:
            ss[i - 1] = DSSP_TO_SS.get(line[16], "C")
    return "".join(ss)


# ----------------------------------------------------------------------------------------------
# Restraint pairs


def restraint_pairs(ss, ca):
    """Pairs (i, j), i < j, of helix or strand residues at least four apart whose C-alpha atoms
    are at most PAIR_CUTOFF apart; a helix pair i, i+4 inside one helix whose coordinates are not
    known is taken as well. Pairs are taken in the order of i, then j; a residue that already has
    MAX_PARTNERS partners takes no further pair (the rule of the suite's own table generator)."""
    L = len(ss)
    ca = np.asarray(ca, dtype=float).reshape(L, 3)
    known = ~np.isnan(ca).any(axis=1)
    sse = np.array([s in "HE" for s in ss])
    count = np.zeros(L + 1, dtype=int)
    kept = []
    for i in range(L):
        if not sse[i]:
            continue
        for j in range(i + PAIR_MIN_SEPARATION, L):
            if not sse[j]:
                continue
            if known[i] and known[j]:
                take = float(np.linalg.norm(ca[i] - ca[j])) <= PAIR_CUTOFF
            else:
                take = j == i + 4 and all(s == "H" for s in ss[i:j + 1])
            if take and count[i + 1] < MAX_PARTNERS and count[j + 1] < MAX_PARTNERS:
                kept.append((i + 1, j + 1))
                count[i + 1] += 1
                count[j + 1] += 1
    return kept


# ----------------------------------------------------------------------------------------------
# Sequences and predictions


def read_fasta(path, problems):
    """The first record of a FASTA file: (name, three-letter names)."""
    if not os.path.isfile(path):
        raise RunFileError(path, 0, "a FASTA file (missing)")
    with open(path) as f:
        lines = f.read().splitlines()
    name, seq, line_of = None, [], []
    for n, line in enumerate(lines, start=1):
        if line.startswith(">"):
            if name is not None:
                break
            name = (line[1:].split() or ["target"])[0]
            continue
        if name is None and line.strip():
            raise RunFileError(path, n, "a FASTA header line starting with '>'")
        for ch in "".join(line.split()).upper():
            if ch in "-.":           # gaps of a record pasted from an alignment
                continue
            seq.append(ch)
            line_of.append(n)
    if seq and seq[-1] == "*":       # the end of the chain, as some files mark it
        seq.pop()
        line_of.pop()
    if name is None or not seq:
        raise RunFileError(path, 0, "a FASTA record with a sequence")
    names = []
    for k, (ch, n) in enumerate(zip(seq, line_of), start=1):
        if ch == "U":
            problems.warn(f"{path}: residue {k} U (selenocysteine) read as CYS")
            ch = "C"
        if ch not in THREE:
            raise RunFileError(path, n, f"one of the twenty amino-acid letters, found '{ch}' at residue {k}")
        names.append(THREE[ch])
    return name, names


def read_ss(path, sequence):
    """A prediction as H/E/C: .ss2 (residue, letter, state per line), .horiz ('Pred:' and
    'AA:' lines), or a plain H/E/C string (optionally after a '>' header)."""
    if not os.path.isfile(path):
        raise RunFileError(path, 0, "a secondary-structure file (missing)")
    with open(path) as f:
        lines = f.read().splitlines()
    L = len(sequence)
    ss, aa = [], []
    if any(ln.startswith("Pred:") for ln in lines):
        for ln in lines:
            if ln.startswith("Pred:"):
                ss.extend(ln[5:].strip())
            elif ln.startswith("  AA:") or ln.startswith("AA:"):
                aa.extend(ln.split(":", 1)[1].strip())
        kind = "a .horiz prediction"
    elif any(re.match(r"\s*\d+\s+[A-Z]\s+[HEC]\s", ln) for ln in lines):
        for n, ln in enumerate(lines, start=1):
            if not ln.strip() or ln.lstrip().startswith("#"):
                continue
            f = ln.split()
            if len(f) < 3 or not f[0].isdigit():
                raise RunFileError(path, n, "a .ss2 line: residue number, letter, H/E/C, three probabilities")
            aa.append(f[1])
            ss.append(f[2])
        kind = "a .ss2 prediction"
    else:
        for n, ln in enumerate(lines, start=1):
            if ln.startswith(">"):
                continue
            ss.extend(ln.strip().replace(" ", "").upper())
        kind = "a plain H/E/C string"
    bad = sorted(set(ss) - set("HEC"))
    if bad:
        raise RunFileError(path, 0, f"{kind} of H, E and C only, found {' '.join(bad)}")
    if len(ss) != L:
        raise RunFileError(path, 0, f"{kind} of {L} residues (the sequence's length), found {len(ss)}")
    if aa and "".join(aa) != "".join(ONE_LETTER[n] for n in sequence):
        raise RunFileError(path, 0, f"{kind} of the same sequence as the FASTA file")
    return "".join(ss)


def extended_start(L):
    """The first and last three residues of a straight chain with 3.8 Angstrom steps: torvel fills
    the residues between them on the straight line and places the chain on the lattice."""
    idx = [i for i in range(L) if i < 3 or i >= L - 3]
    x = 3.8 * (np.array(idx, dtype=float) - (L - 1) / 2.0)
    xyz = np.zeros((len(idx), 3))
    xyz[:, 0] = x
    return np.array(idx) + 1, xyz


# ----------------------------------------------------------------------------------------------
# Templates


def _record_letters(text):
    """A FASTA record's residues as pasted: case, spaces and a closing '*' aside."""
    text = "".join(text.split()).upper()
    return text[:-1] if text.endswith("*") else text


def read_alignment(path, target, chain, template_path):
    """A FASTA pairwise alignment, target first and template second: the pairs (target index,
    index in the template chain) of columns where both have a residue; gaps are '-' or '.'.

    The template record holds the chain's residues with coordinates: the residues prepare fills
    in for the chain's own breaks are not in it, so its k-th residue is the chain's k-th residue
    with coordinates (a record with the filled chain, as prepare wrote it before, is read as
    well). Refused when the sequences without gaps are not the target's and the template's."""
    if not os.path.isfile(path):
        raise RunFileError(path, 0, "a FASTA pairwise alignment (missing)")
    with open(path) as f:
        lines = f.read().splitlines()
    recs = []
    for ln in lines:
        if ln.startswith(">"):
            recs.append("")
        elif recs:
            recs[-1] += ln
    recs = [_record_letters(r) for r in recs]
    if len(recs) != 2 or len(recs[0]) != len(recs[1]):
        raise RunFileError(path, 0, "two aligned sequences of equal length (target first, then template)")
    a, b = recs
    if a.replace("-", "").replace(".", "") != target:
        raise RunFileError(path, 0, "the target's sequence as its first record (gaps aside), found "
                                    "a different sequence")
    given = b.replace("-", "").replace(".", "")
    observed = [k for k in range(chain.length) if chain.labels[k] is not None]
    with_ca = [k for k in range(chain.length) if chain.residues[k] is not None]
    for index in (observed, with_ca, list(range(chain.length))):
        if given == "".join(ONE_LETTER[chain.names[k]] for k in index):
            break
    else:
        raise RunFileError(path, 0, f"the sequence of {template_path} as its second record (its residues "
                                    "with coordinates, gaps aside), found a different sequence")
    pairs, i, j = [], 0, 0
    for x, y in zip(a, b):
        gx, gy = x in "-.", y in "-."
        if not gx and not gy:
            pairs.append((i, index[j]))
        i += not gx
        j += not gy
    return pairs


def alignment_text(target, template, pairs):
    """Three lines: target, matches (| identical, . different), template, with gaps."""
    a, m, b = [], [], []
    pi = pj = 0
    for i, j in pairs + [(len(target), len(template))]:
        while pi < i:
            a.append(target[pi]); m.append(" "); b.append("-"); pi += 1
        while pj < j:
            a.append("-"); m.append(" "); b.append(template[pj]); pj += 1
        if i < len(target) and j < len(template):
            a.append(target[i]); b.append(template[j])
            m.append("|" if target[i] == template[j] else ".")
            pi, pj = i + 1, j + 1
    return ["  target   " + "".join(a), "           " + "".join(m), "  template " + "".join(b)]


def superposed_rmsd(P, Q):
    from torvel_kit.geometry import rmsd
    if len(P) < 3:
        return 0.0
    return float(rmsd(np.asarray(P)[None], np.asarray(Q))[0])


def complete(ca):
    """C-alpha coordinates with the missing ones filled: between two placed residues on the line
    joining them, beyond the ends on the line of the last placed residues in 3.8 Angstrom steps."""
    ca = np.array(ca, dtype=float)
    L = len(ca)
    known = np.flatnonzero(~np.isnan(ca).any(axis=1))
    for a, b in zip(known[:-1], known[1:]):
        for k in range(a + 1, b):
            ca[k] = ca[a] + (ca[b] - ca[a]) * (k - a) / (b - a)
    first, last = known[0], known[-1]

    def direction(p, q):
        d = q - p
        n = np.linalg.norm(d)
        return d / n if n > 0 else np.array([1.0, 0.0, 0.0])
    d0 = direction(ca[min(first + 3, last)], ca[first])
    for k in range(first - 1, -1, -1):
        ca[k] = ca[k + 1] + 3.8 * d0
    d1 = direction(ca[max(last - 3, first)], ca[last])
    for k in range(last + 1, L):
        ca[k] = ca[k - 1] + 3.8 * d1
    return ca


# ----------------------------------------------------------------------------------------------
# The routes


def _check_length(path, L):
    if L < MIN_LENGTH:
        raise RunFileError(path, 0, f"a chain of at least {MIN_LENGTH} residues for this model, found {L}")
    if L > MAX_LENGTH:
        raise RunFileError(path, 0, f"a chain of at most {MAX_LENGTH} residues, found {L}")


def _target_name_from(name):
    """The target name as rmsinp holds it: one word of at most 10 characters."""
    return re.sub(r"[^A-Za-z0-9_.-]", "_", name)[:10] or "target"


def from_structure(args, problems):
    c = read_chain(args.pdb, args.chain, problems)
    _check_length(args.pdb, c.length)
    ss = dssp(c)
    ca = np.array(c.ca)
    pairs = restraint_pairs(ss, ca)
    if args.start == "extended":
        numbers, xyz = extended_start(c.length)
    else:
        numbers = np.flatnonzero(~np.isnan(ca).any(axis=1)) + 1
        xyz = ca[numbers - 1]
    info = ["residues: file -> run"] + numbering_map(c)
    info.append(f"secondary structure (DSSP): {ss}")
    return dict(name=_target_name_from(args.name or os.path.splitext(os.path.basename(args.pdb))[0]),
                names=c.names, blocks=[ss],
                structures=[(numbers, xyz, 0.0)], pairs=[pairs], template_mode=False, info=info)


def from_sequence(args, problems):
    name, names = read_fasta(args.fasta, problems)
    _check_length(args.fasta, len(names))
    ss = read_ss(args.ss, names)
    pairs = restraint_pairs(ss, np.full((len(names), 3), np.nan))
    numbers, xyz = extended_start(len(names))
    return dict(name=_target_name_from(args.name or name), names=names, blocks=[ss],
                structures=[(numbers, xyz, 0.0)], pairs=[pairs],
                template_mode=False, info=[f"secondary structure: {ss}"])


def from_templates(args, problems):
    tname, names = read_fasta(args.fasta, problems)
    L = len(names)
    _check_length(args.fasta, L)
    target = "".join(ONE_LETTER[n] for n in names)
    info = []
    templates = []
    for given in args.template:
        path, _, aln = given.partition(":")
        c = read_chain(path, None, problems, use_seqres=False)
        # the residues that fill the chain's own breaks are of unknown type: X to the aligner
        seq = "".join(ONE_LETTER[n] if label is not None else "X" for n, label in zip(c.names, c.labels))
        if aln:
            pairs = read_alignment(aln, target, c, path)
            info.append(f"template {path}: alignment from {aln}")
        else:
            found = align.align(target, seq)
            pairs = found.pairs
            info.append(f"template {path}: no alignment given; aligned by sequence (BLOSUM62, a gap of g "
                        f"residues costing {align.GAP_OPEN} + g x {align.GAP_EXTEND}, free end gaps), "
                        f"score {found.score}:")
            info += alignment_text(target, seq, pairs)
        pairs = [(i, j) for i, j in pairs if not np.isnan(c.ca[j]).any()]
        if len(pairs) < 3:
            raise RunFileError(path, 0, "a template aligned to at least three residues of the target")
        tss = dssp(c)
        ca = np.full((L, 3), np.nan)
        ss = ["C"] * L
        for i, j in pairs:
            ca[i] = c.ca[j]
            ss[i] = tss[j]
        same = sum(target[i] == seq[j] for i, j in pairs)
        info.append(f"template {path}: {len(pairs)} target residues aligned (coverage {100 * len(pairs) / L:.1f} % "
                    f"of the target), {same} identical (identity {100 * same / len(pairs):.1f} %)")
        templates.append((path, ca, "".join(ss)))
    first_path, first_ca, first_ss = templates[0]
    if args.reference:
        r = read_chain(args.reference, None, problems)
        pairs = align_sequences(list(target), list(r.sequence))
        if any(target[i] != r.sequence[j] for i, j in pairs) or len(pairs) != L:
            raise RunFileError(args.reference, 0, "the native structure of the target (same sequence "
                                                  "as the FASTA file)")
        ref = np.full((L, 3), np.nan)
        for i, j in pairs:
            ref[i] = r.ca[j]
        native_ss = "".join(dssp(r)[j] for _, j in pairs) if args.benchmark else None
        if np.isnan(ref).any():
            problems.warn(f"{args.reference}: residues without coordinates completed on straight lines "
                          "in the reference")
        info.append(f"reference structure: {args.reference} (the given native); decoy RMSDs are measured "
                    "against it")
    else:
        ref = first_ca
        missing = int(np.isnan(ref).any(axis=1).sum())
        info.append(f"reference structure: the first template, {first_path}, completed over the whole chain "
                    f"({missing} residues placed on straight lines); decoy RMSDs are measured against it")
    # Block 1 of seq.stru and ssdis.dat is what the energy knows of the target itself: the first
    # template's secondary structure and restraints (or the prediction's secondary structure), so
    # a native given to measure decoys against changes nothing the chain is folded by; only a
    # benchmark run asks for the native's.
    if args.benchmark:
        block_ss, block_ca, source = native_ss, ref, "the native's"
    else:
        block_ss, block_ca, source = first_ss, first_ca, f"the first template's ({first_path})"
    if args.ss:
        block_ss = read_ss(args.ss, names)
        known = f"the secondary structure of {args.ss}, restraint pairs from {source} coordinates"
    else:
        known = f"{source} secondary structure and restraint pairs"
    if args.benchmark:
        info.append(f"energy (block 1 of seq.stru and ssdis.dat): {known}: a benchmark run (--benchmark), "
                    "the energy knows the native")
    elif args.reference:
        info.append(f"energy (block 1 of seq.stru and ssdis.dat): {known}, as without --reference: the native "
                    "is what decoys are measured against, not what the energy is given (--benchmark gives it)")
    else:
        info.append(f"energy (block 1 of seq.stru and ssdis.dat): {known}")
    # block 1's pairs from the structure's own coordinates, not from the completed stretches
    blocks, pair_blocks = [block_ss], [restraint_pairs(block_ss, block_ca)]
    ref = complete(ref)
    structures = [(np.arange(1, L + 1), ref, 0.0)]
    for path, ca, ss in templates:
        numbers = np.flatnonzero(~np.isnan(ca).any(axis=1)) + 1
        rms = superposed_rmsd(ca[numbers - 1], ref[numbers - 1])
        structures.append((numbers, ca[numbers - 1], rms))
        blocks.append(ss)
        pair_blocks.append(restraint_pairs(ss, ca))
    return dict(name=_target_name_from(args.name or tname), names=names, blocks=blocks,
                structures=structures, pairs=pair_blocks, template_mode=True, info=info,
                native=("benchmark" if args.benchmark else "measure") if args.reference else None)


def run(args):
    from torvel_kit.cli import UsageError
    routes = [bool(args.pdb), bool(args.fasta and args.ss and not args.template),
              bool(args.fasta and args.template)]
    if sum(routes) != 1:
        raise UsageError("give one of --pdb FILE, --fasta FILE --ss FILE, "
                         "--fasta FILE --template FILE[:ALIGNMENT]")
    if args.reference and not args.template:
        raise UsageError("--reference belongs to template mode (--template)")
    if args.benchmark and not args.reference:
        raise UsageError("--benchmark needs --reference (the native the energy is then given)")
    if args.start and not args.pdb:
        raise UsageError("--start belongs to --pdb (a sequence starts extended, templates from themselves)")
    problems = Problems()
    if args.pdb:
        plan = from_structure(args, problems)
    elif args.template:
        plan = from_templates(args, problems)
    else:
        plan = from_sequence(args, problems)

    names = plan["names"]
    L = len(names)
    n_struct = len(plan["structures"])
    changes = {}
    if plan["template_mode"]:
        reference = {None: "structure 1 of init.dat is the reference",
                     "measure": "structure 1 of init.dat is the given native, to measure decoys against; block 1 "
                                "of seq.stru and ssdis.dat as without it",
                     "benchmark": "benchmark run: structure 1 of init.dat is the given native, block 1 of "
                                  "seq.stru and ssdis.dat hold its secondary structure and restraints"}
        changes[7] = ([2, 2, n_struct, 0],
                      "initialinput (2: template mode, rotation-and-translation moves) tfirst tlast "
                      f"({reference[plan.get('native')]}) (unused)")
    texts = {
        "rmsinp": writer.rmsinp_text(L, plan["name"]),
        "seq.stru": writer.seq_stru_text(names, plan["blocks"]),
        "init.dat": writer.init_dat_text(names, plan["structures"]),
        "ssdis.dat": writer.ssdis_text(plan["pairs"]),
        "in.dd": writer.in_dd_text(changes),
    }
    for w in problems.warnings:
        print(f"torvel-kit prepare: warning: {w}", file=sys.stderr)
    written = writer.write_run_dir(args.out_dir, texts, force=args.force)
    mode = f"template mode, {n_struct - 1} template(s)" if plan["template_mode"] else "normal mode"
    print(f"{args.out_dir}: target {plan['name']}, {L} residues, {mode}")
    print(f"  sequence: {''.join(ONE_LETTER[n] for n in names)}")
    for line in plan["info"]:
        print(line)
    print(f"  restraint pairs: {', '.join(str(len(p)) for p in plan['pairs'])}; files: {' '.join(written)}")
    return 0
