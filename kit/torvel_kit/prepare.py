"""torvel-kit prepare: a complete run directory from a structure file (PDB or mmCIF), from a
sequence with a secondary-structure prediction, or from a sequence and threading templates.

Everything is read and checked before anything is written: the sequence (modified residues read as
their parent, alternate locations the first, insertion codes and missing residues turned into the
run's numbering 1..L), the secondary structure (DSSP for structures), the restraint pairs, the
starting structures or templates, then rmsinp, seq.stru, init.dat, ssdis.dat, in.dd and the tables."""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

from torvel_kit import align, runlength, structure, writer
from torvel_kit.reader import ONE_LETTER, RESIDUE_MAP, ResidueMap, RunFileError, default_residue_map
from torvel_kit.structure import align_sequences

# Shortest chain this model folds: the local moves span windows of seven residues, the local
# distance terms reach i, i+4, and an extended start keeps three residues at each end around a gap.
MIN_LENGTH = 10
MAX_LENGTH = 1500

THREE = {v: k for k, v in ONE_LETTER.items()}

# A restraint pair joins two helix or strand residues at least four apart whose C-alpha atoms are
# at most this far apart (Angstrom); the bundled examples' pairs follow the same rule.
PAIR_CUTOFF = 7.0
PAIR_MIN_SEPARATION = 4
MAX_PARTNERS = 20
# Largest C-alpha distance of two bonded residues: real chains have 3.8 Angstrom (2.9 for a cis
# peptide), the lattice's longest bond is sqrt(26) x 0.87 = 4.44; residues numbered as neighbours
# further apart than this are a chain break.
BOND_MAX = 4.6
# Residues a chain's breaks may add beyond what its numbering accounts for (breaks between residues
# numbered as neighbours, or where the numbering runs backwards); more and the file is refused.
MAX_UNNUMBERED_FILL = 4

# DSSP's eight states onto the model's three: H, G, I helix; E, B strand; the rest coil.
DSSP_TO_SS = {"H": "H", "G": "H", "I": "H", "E": "E", "B": "E"}


class Problems:
    """Collects what prepare says before the files are written: warnings (standard error) and
    notes on choices it made for the user (standard output)."""

    def __init__(self):
        self.warnings = []
        self.notes = []

    def warn(self, text):
        self.warnings.append(text)

    def note(self, text):
        self.notes.append(text)


def add_arguments(p):
    p.add_argument("out_dir", metavar="OUT_DIR", help="the run directory to write")
    src = p.add_argument_group("input (one of --pdb, --fasta (with --ss, --template or neither))")
    src.add_argument("--pdb", metavar="FILE", help="a structure file (PDB or mmCIF) of the protein")
    src.add_argument("--chain", metavar="C", help="the chain of --pdb (default: the first protein chain)")
    src.add_argument("--start", choices=("native", "extended"),
                     help="with --pdb: start from the structure's C-alpha trace (native) or from an "
                          "extended chain of which only the first and last three residues are given")
    src.add_argument("--fasta", metavar="FILE", help="the target sequence (first record of a FASTA file)")
    src.add_argument("--ss", metavar="FILE",
                     help="secondary-structure prediction: .ss2 or .horiz, or a plain H/E/C string; with "
                          "--pdb it replaces the structure's own (DSSP or C-alpha rule), in template mode "
                          "the reference's; --fasta without it (and without --template) predicts it from "
                          "the sequence (predicted.ss2)")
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
    p.add_argument("--cycles", type=int, metavar="N", help="cycles of the run (in.dd record 2; default "
                   "from the chain length, see the output)")
    p.add_argument("--seed", type=int, metavar="S", help="seed of torvel's random stream (in.dd record 2; "
                   "default: the shipped in.dd's)")
    p.add_argument("--hours", type=float, metavar="H", help="processor-time budget in hours (in.dd record 1; "
                   "default from the chain length and the cycles, with a margin)")
    p.add_argument("--force", action="store_true", help="overwrite run files already in OUT_DIR")


# ----------------------------------------------------------------------------------------------
# Structures


class Chain:
    """The residues of one chain in the run's numbering 1..L: names (standard three-letter),
    C-alpha coordinates (NaN for missing residues), labels of the file's residues ('A 20A'), the
    gemmi residues with coordinates (for DSSP), and per residue its (chain, number, insertion code)
    in the file and the file's name (None and the run's name for a residue the run fills)."""

    def __init__(self, path, chain_id):
        self.path = path
        self.chain_id = chain_id
        self.names = []
        self.ca = []
        self.labels = []      # file label or None for a missing residue
        self.residues = []    # gemmi residue or None
        self.ids = []         # (chain, number, icode) or None for a missing residue
        self.file_names = []  # the file's residue name (MSE), the run's for a missing residue
        self.backbone = True  # the file has backbone atoms beside the C-alpha

    @property
    def length(self):
        return len(self.names)

    @property
    def sequence(self):
        return "".join(ONE_LETTER[n] for n in self.names)

    def residue_map(self):
        """The run's residue map: the file's numbering, missing residues numbered in what the
        file leaves free (see number_filled)."""
        ids = number_filled(self.ids)
        return ResidueMap([c for c, _, _ in ids], np.array([n for _, n, _ in ids], dtype=int),
                          [i for _, _, i in ids], list(self.file_names),
                          np.array([x is None for x in self.ids], dtype=bool))


def number_filled(ids):
    """(chain, number, icode) for every residue: the given ones kept; each run of missing ones
    (None) takes the numbers the file leaves free between its neighbours, the first after the
    residue before it; where too few are free, insertion codes after that residue (17A, 17B);
    before the first given residue the numbers just below it, after the last those just above."""
    taken = {(c, n) for c, n, _ in filter(None, ids)}
    taken_full = set(filter(None, ids))
    out = list(ids)
    k, L = 0, len(ids)
    while k < L:
        if ids[k] is not None:
            k += 1
            continue
        end = k
        while end < L and ids[end] is None:
            end += 1
        count = end - k
        before = ids[k - 1] if k > 0 else None
        after = ids[end] if end < L else None
        if before is None and after is None:
            new = [("A", i + 1, "") for i in range(count)]
        elif before is None:
            chain = after[0]
            free = [n for n in range(after[1] - 1, after[1] - 1 - 10 * count - len(taken), -1)
                    if (chain, n) not in taken]
            new = [(chain, n, "") for n in sorted(free[:count])]
        else:
            chain = before[0]
            if after is None:
                top = before[1] + 10 * count + len(taken)
            else:
                top = after[1] if after[0] == chain else before[1]
            free = [n for n in range(before[1] + 1, top) if (chain, n) not in taken]
            if after is None or len(free) >= count:
                new = [(chain, n, "") for n in free[:count]]
            else:
                codes = [c for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                         if c > before[2] and (chain, before[1], c) not in taken_full]
                if len(codes) < count:
                    raise RunFileError("residues.tsv", 0, f"room for {count} residues after {chain} "
                                       f"{before[1]}{before[2]} in the file's numbering")
                new = [(chain, before[1], c) for c in codes[:count]]
        for j, x in enumerate(new):
            out[k + j] = x
            taken.add(x[:2])
            taken_full.add(x)
        k = end
    return out


def read_chain(path, chain_id, problems, use_seqres=True, chosen_by="--chain chooses"):
    """One protein chain of a structure file in the run's numbering (see Chain), read by the
    suite's residue policy (structure.read_chain); what was chosen for the user is noted."""
    sc = structure.read_chain(path, chain_id)
    if sc.n_models > 1:
        problems.note(f"{path}: model 1 of {sc.n_models} used")
    if not chain_id and sc.other_chains:
        problems.note(f"{path}: chain {sc.chain} taken (the first protein chain); other chains: "
                      f"{' '.join(sc.other_chains)} ({chosen_by})")
    if sc.left_out:
        problems.note(f"{path}: left out of chain {sc.chain}: " +
                      ", ".join(f"{n} {k}" for k, n in sorted(sc.left_out.items())))
    for r in sc.residues:
        if r.parent is None:
            raise RunFileError(path, 0, f"residue {r.name} {r.label} is not one of the twenty amino acids "
                                        "nor a known modified one")
        if r.parent != r.name:
            problems.warn(f"{path}: residue {r.name} {r.label} read as its parent {r.parent}")
    if sc.altloc:
        problems.warn(f"{path}: alternate locations in chain {sc.chain}: the first of each is used")
    if not sc.residues:
        raise RunFileError(path, 0, f"amino-acid residues in chain {sc.chain}")
    if not any(r.ca is not None for r in sc.residues):
        raise RunFileError(path, 0, f"C-alpha atoms in chain {sc.chain}")
    c = Chain(path, sc.chain)
    c.backbone = sc.backbone
    # residues without a C-alpha atom count as missing
    for r in sc.residues:
        if r.ca is None:
            problems.warn(f"{path}: residue {r.name} {r.label} has no C-alpha atom: "
                          "it is placed by torvel like a missing residue")
    if use_seqres and sc.full_sequence and _fill_from_seqres(c, sc.residues, sc.full_sequence, problems):
        return c
    _fill_from_numbering(c, sc.residues, problems)
    return c


def _append(c, name, res):
    """Appends a residue of the file (a structure.Residue) or, with res None, a missing one."""
    c.names.append(name)
    p = res.ca if res is not None else None
    c.ca.append(p if p is not None else np.full(3, np.nan))
    c.labels.append(res.label if res is not None else None)
    c.residues.append(res.atoms if p is not None else None)
    c.ids.append((res.chain, res.number, res.icode) if res is not None else None)
    c.file_names.append(res.name if res is not None else name)


def _fill_from_seqres(c, observed, seqres, problems):
    """Missing residues inside the chain named by the file's full sequence. False when the
    observed residues do not all match it identically (the full sequence is then not used)."""
    names = [r.parent for r in observed]
    pairs = align_sequences(names, seqres)
    if len(pairs) != len(names) or any(names[i] != seqres[j] for i, j in pairs):
        problems.warn(f"{c.path}: the chain's residues do not match its full sequence (SEQRES); "
                      "missing residues are counted from the numbering instead")
        return False
    for k, (i, j) in enumerate(pairs):
        if k > 0:
            prev_j = pairs[k - 1][1]
            for m in range(prev_j + 1, j):
                _append(c, seqres[m], None)
        _append(c, observed[i].parent, observed[i])
    lead, trail = pairs[0][1], len(seqres) - 1 - pairs[-1][1]
    if lead or trail:
        problems.warn(f"{c.path}: {lead} residue(s) before and {trail} after the first and last residue "
                      "with coordinates are left out of the chain")
    return True


def numbering_step(prev, res):
    """What the file's numbering says lies between two residues of the chain: 0 when they are
    numbered as neighbours (20 then 21, 20 then 20A, 20A then 21), n when n numbers are skipped,
    None when the numbering says nothing (it runs backwards or repeats)."""
    if res.number == prev.number + 1:
        return 0
    if res.number == prev.number and res.icode > prev.icode:
        return 0
    if res.number > prev.number + 1:
        return res.number - prev.number - 1
    return None


def _fill_from_numbering(c, observed, problems):
    """Without a full sequence, the chain's breaks decided by its numbering: residues numbered as
    neighbours are bonded unless their C-alpha atoms are further apart than any bond (BOND_MAX); a
    numbering gap is that many missing residues; the C-alpha distance decides only where the
    numbering says nothing or contradicts a bond. Missing residues' names are unknown: GLY. A file
    whose breaks need more than MAX_UNNUMBERED_FILL residues the numbering does not account for
    is refused."""
    prev = None
    unnumbered, where = 0, []
    for res in observed:
        if prev is not None:
            step = numbering_step(prev, res)
            d = (float(np.linalg.norm(res.ca - prev.ca)) if res.ca is not None and prev.ca is not None
                 else None)
            if step:
                gap = step
            elif d is not None and d > BOND_MAX:
                gap = max(1, int(round(d / 3.8)) - 1)
                unnumbered += gap
                where.append(f"{prev.label}-{res.label} ({d:.1f} A)")
            else:
                gap = 0
            if gap:
                problems.warn(f"{c.path}: {gap} missing residue(s) between {prev.label} and "
                              f"{res.label}, without a full sequence: written as GLY")
                for _ in range(gap):
                    _append(c, "GLY", None)
        _append(c, res.parent, res)
        prev = res
    if unnumbered > MAX_UNNUMBERED_FILL:
        raise RunFileError(c.path, 0, f"a chain whose breaks its numbering accounts for; {unnumbered} residues "
                                      f"would be added at C-alpha gaps between residues numbered as neighbours: "
                                      + ", ".join(where[:5]) + (" ..." if len(where) > 5 else ""))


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


def _runs(flag):
    """(start, end) of every run of True, end exclusive."""
    k, n = 0, len(flag)
    while k < n:
        if not flag[k]:
            k += 1
            continue
        j = k
        while j < n and flag[j]:
            j += 1
        yield k, j
        k = j


def _drop_short_runs(flag, min_run):
    """Clears the runs of True shorter than min_run."""
    for k, j in list(_runs(flag)):
        if j - k < min_run:
            flag[k:j] = [False] * (j - k)


def ca_secondary(ca):
    """H/E/C per residue from C-alpha geometry alone, for files without the backbone DSSP needs
    (the rule that gave the bundled examples their secondary structure). Helix: every window of
    five residues with d(i,i+3) 4.5-5.8 A, d(i,i+4) 5.5-6.8 A and a right-handed turn marks its
    three middle residues; runs shorter than four are dropped. Strand: residues outside helices
    where the chain is extended (d(i-1,i+1) >= 6.2 A, and d(i-2,i+2) >= 10 A where both exist), in
    runs of at least three that lie beside another extended run (a C-alpha within 5.5 A, three or
    more residues apart). Residues without coordinates are coil. Distances are summed in the same
    order as the examples' generator, so threshold cases fall the same way."""
    pts = [None if np.isnan(p).any() else (float(p[0]), float(p[1]), float(p[2]))
           for p in np.asarray(ca, dtype=float).reshape(-1, 3)]
    L = len(pts)

    def present(a, b):
        return a >= 0 and b < L and all(pts[k] is not None for k in range(a, b + 1))

    def sub(a, b):
        return (a[0] - b[0], a[1] - b[1], a[2] - b[2])

    def dot(a, b):
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]

    def dist(i, j):
        d = sub(pts[i], pts[j])
        return math.sqrt(dot(d, d))

    helix = [False] * L
    for i in range(L - 4):
        if not present(i, i + 4):
            continue
        u1, u2, u3 = sub(pts[i + 1], pts[i]), sub(pts[i + 2], pts[i + 1]), sub(pts[i + 3], pts[i + 2])
        cross = (u1[1] * u2[2] - u1[2] * u2[1], u1[2] * u2[0] - u1[0] * u2[2], u1[0] * u2[1] - u1[1] * u2[0])
        d3, d4 = dist(i, i + 3), dist(i, i + 4)
        if 4.5 <= d3 <= 5.8 and 5.5 <= d4 <= 6.8 and dot(cross, u3) > 0.0:
            helix[i + 1:i + 4] = [True] * 3
    _drop_short_runs(helix, 4)
    ext = [False] * L
    for i in range(1, L - 1):
        if helix[i] or not present(i - 1, i + 1) or dist(i - 1, i + 1) < 6.2:
            continue
        if present(i - 2, i + 2) and dist(i - 2, i + 2) < 10.0:
            continue
        ext[i] = True
    _drop_short_runs(ext, 3)
    strand = [False] * L
    for k, j in _runs(ext):
        if any(ext[b] and not k <= b < j and abs(a - b) >= 3 and dist(a, b) <= 5.5
               for a in range(k, j) for b in range(L)):
            strand[k:j] = [True] * (j - k)
    return "".join("H" if h else "E" if e else "C" for h, e in zip(helix, strand))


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
    others = sum(ln.startswith(">") for ln in lines) - 1
    for n, line in enumerate(lines, start=1):
        if line.startswith(">"):
            if name is not None:
                problems.warn(f"{path}: {others + 1} records; the first ({name}) is used, the other "
                              f"{others} left out")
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


def _target_name_from(name, problems):
    """The target name as rmsinp holds it: one word of at most 10 characters (said when the
    given name had to change)."""
    out = re.sub(r"[^A-Za-z0-9_.-]", "_", name)[:10] or "target"
    if out != name:
        problems.note(f"target name '{name}' written as '{out}' (one word of at most 10 characters; --name sets it)")
    return out


def structure_ss(c, ss_file):
    """The secondary structure of a structure's chain and where it came from: the prediction given
    with --ss, DSSP for a file with backbone atoms, else the C-alpha rule."""
    if ss_file:
        return read_ss(ss_file, c.names), f"from {ss_file}"
    if c.backbone:
        return dssp(c), "DSSP"
    return ca_secondary(np.array(c.ca)), "C-alpha geometry: the file has C-alpha atoms only"


def from_structure(args, problems):
    c = read_chain(args.pdb, args.chain, problems)
    _check_length(args.pdb, c.length)
    ss, source = structure_ss(c, args.ss)
    ca = np.array(c.ca)
    pairs = restraint_pairs(ss, ca)
    if args.start == "extended":
        numbers, xyz = extended_start(c.length)
    else:
        numbers = np.flatnonzero(~np.isnan(ca).any(axis=1)) + 1
        xyz = ca[numbers - 1]
    info = ["residues: file -> run"] + numbering_map(c)
    info.append(f"secondary structure ({source}): {ss}")
    info.append("start: an extended chain (--start extended)" if args.start == "extended" else
                "start: the structure's C-alpha trace (--start extended starts from an unfolded chain)")
    return dict(name=_target_name_from(args.name or os.path.splitext(os.path.basename(args.pdb))[0], problems),
                names=c.names, blocks=[ss], residue_map=c.residue_map(),
                structures=[(numbers, xyz, 0.0)], pairs=[pairs], template_mode=False, info=info)


# The file a sequence run without --ss holds its predicted secondary structure in.
PREDICTED_SS = "predicted.ss2"


def from_sequence(args, problems):
    name, names = read_fasta(args.fasta, problems)
    _check_length(args.fasta, len(names))
    extra, comments = {}, {}
    if args.ss:
        ss = read_ss(args.ss, names)
        info = [f"secondary structure (from {args.ss}): {ss}"]
    else:
        # no prediction given: the kit's own predictor, from the sequence alone; the prediction
        # and its per-residue confidence are kept in the run directory
        from torvel_kit import sspred
        seq = "".join(ONE_LETTER[n] for n in names)
        prob = sspred.probabilities(seq)
        ss = "".join(sspred.STATES[k] for k in prob.argmax(axis=1))
        confidence = float(prob.max(axis=1).mean())
        extra[PREDICTED_SS] = sspred.ss2_text(seq, prob)
        said = (f"predicted from the sequence by torvel-kit predict-ss ({PREDICTED_SS}, mean confidence "
                f"{confidence:.2f}; --ss gives a prediction instead)")
        info = [f"secondary structure ({said}): {ss}"]
        comments[13] = f"secondary structure of seq.stru {said}"
    pairs = restraint_pairs(ss, np.full((len(names), 3), np.nan))
    numbers, xyz = extended_start(len(names))
    return dict(name=_target_name_from(args.name or name, problems), names=names, blocks=[ss],
                residue_map=default_residue_map(names),
                structures=[(numbers, xyz, 0.0)], pairs=[pairs],
                template_mode=False, info=info, extra_files=extra, in_dd_comments=comments)


def from_templates(args, problems):
    tname, names = read_fasta(args.fasta, problems)
    L = len(names)
    _check_length(args.fasta, L)
    target = "".join(ONE_LETTER[n] for n in names)
    info = []
    templates = []
    for given in args.template:
        path, _, aln = given.partition(":")
        c = read_chain(path, None, problems, use_seqres=False, chosen_by="a template is read from its first")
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
        tss, source = structure_ss(c, None)
        ca = np.full((L, 3), np.nan)
        ss = ["C"] * L
        for i, j in pairs:
            ca[i] = c.ca[j]
            ss[i] = tss[j]
        same = sum(target[i] == seq[j] for i, j in pairs)
        info.append(f"template {path}: {len(pairs)} target residues aligned (coverage {100 * len(pairs) / L:.1f} % "
                    f"of the target), {same} identical (identity {100 * same / len(pairs):.1f} %); "
                    f"secondary structure ({source})")
        templates.append((path, ca, "".join(ss)))
    first_path, first_ca, first_ss = templates[0]
    if args.reference:
        r = read_chain(args.reference, None, problems, chosen_by="the reference is read from its first")
        pairs = align_sequences(list(target), list(r.sequence))
        if any(target[i] != r.sequence[j] for i, j in pairs) or len(pairs) != L:
            raise RunFileError(args.reference, 0, "the native structure of the target (same sequence "
                                                  "as the FASTA file)")
        ref = np.full((L, 3), np.nan)
        for i, j in pairs:
            ref[i] = r.ca[j]
        native_ss = None
        if args.benchmark:
            rss, rsource = structure_ss(r, None)      # once for the whole chain
            native_ss = "".join(rss[j] for _, j in pairs)
        residue_map = r.residue_map().take([j for _, j in pairs])
        if np.isnan(ref).any():
            problems.warn(f"{args.reference}: residues without coordinates completed on straight lines "
                          "in the reference")
        info.append(f"reference structure: {args.reference} (the given native); decoy RMSDs are measured "
                    "against it; its chain and numbering are the run's")
    else:
        ref = first_ca
        missing = int(np.isnan(ref).any(axis=1).sum())
        residue_map = default_residue_map(names)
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
    return dict(name=_target_name_from(args.name or tname, problems), names=names, blocks=blocks,
                residue_map=residue_map, structures=structures, pairs=pair_blocks,
                template_mode=True, info=info,
                native=("benchmark" if args.benchmark else "measure") if args.reference else None)


# Largest value torvel accepts for ncycle times iter (and, in template mode, N_swap times ncycle).
INT_MAX = 2147483647


def _run_length(args, L, template_mode, n_templates):
    """in.dd records 1 and 2 with the run length (--cycles, --hours or the defaults of runlength for
    L residues), and the line that states it."""
    from torvel_kit.cli import UsageError
    records = writer.default_in_dd()
    rec1, rec2 = list(records[0][0]), list(records[1][0])
    n_swap, iterations = int(rec2[2]), int(rec2[4])
    limit = INT_MAX // max(iterations, n_swap if template_mode else 1, 1)
    if args.cycles is not None and not 1 <= args.cycles <= limit:
        raise UsageError(f"--cycles: expected a number of cycles in 1..{limit}, found {args.cycles}")
    if args.hours is not None and not (math.isfinite(args.hours) and args.hours > 0):
        raise UsageError(f"--hours: expected a positive number of processor hours, found {args.hours}")
    per = f"{L} residues" + (f" and {n_templates} templates" if template_mode and n_templates > 1 else "")
    seed = getattr(args, "seed", None)
    if seed is not None and not 1 <= seed <= INT_MAX:
        raise UsageError(f"--seed: expected a seed in 1..{INT_MAX}, found {seed}")
    if seed is not None:
        rec2[0] = str(seed)
    cycles = args.cycles if args.cycles is not None else runlength.default_cycles(L)
    hours = args.hours if args.hours is not None else runlength.default_hours(L) * max(1, n_templates)
    rec1[0] = f"{hours:.6g}"
    rec2[1] = str(cycles)
    c_from = "given with --cycles" if args.cycles is not None else f"torvel-kit's default for {L} residues"
    h_from = ("given with --hours" if args.hours is not None else
              f"torvel-kit's default for {per}: about {runlength.MARGIN:g} times the default cycles' time")
    changes = {1: (rec1, f"hour_max: processor-time budget in hours ({h_from})"),
               2: (rec2, f"random_seed ncycle N_swap N_rep iter (ncycle {c_from}" +
                   (", random_seed given with --seed)" if seed is not None else ")"))}
    each = " per template" if template_mode else ""
    line = (f"run length: {cycles} cycles{each} ({c_from}), at most {rec1[0]} processor hours ({h_from}); "
            "--cycles and --hours set them")
    return changes, line


def run(args):
    from torvel_kit.cli import UsageError
    if args.pdb and args.fasta:
        raise UsageError("--pdb and --fasta both name the target's sequence: give one (with --pdb the "
                         "sequence is the structure's; --ss gives its secondary structure)")
    routes = [bool(args.pdb), bool(args.fasta and not args.template), bool(args.fasta and args.template)]
    if sum(routes) != 1:
        raise UsageError("give one of --pdb FILE, --fasta FILE [--ss FILE], "
                         "--fasta FILE --template FILE[:ALIGNMENT]")
    if args.reference and not args.template:
        raise UsageError("--reference belongs to template mode (--template)")
    if args.benchmark and not args.reference:
        raise UsageError("--benchmark needs --reference (the native the energy is then given)")
    if args.start and not args.pdb:
        raise UsageError("--start belongs to --pdb (a sequence starts extended, templates from themselves)")
    if args.chain and not args.pdb:
        raise UsageError("--chain belongs to --pdb (templates and the reference are read from their first "
                         "protein chain)")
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
    changes, length_line = _run_length(args, L, plan["template_mode"], n_struct - 1)
    if plan["template_mode"]:
        reference = {None: "structure 1 of init.dat is the reference",
                     "measure": "structure 1 of init.dat is the given native, to measure decoys against; block 1 "
                                "of seq.stru and ssdis.dat as without it",
                     "benchmark": "benchmark run: structure 1 of init.dat is the given native, block 1 of "
                                  "seq.stru and ssdis.dat hold its secondary structure and restraints"}
        changes[7] = ([2, 2, n_struct, 0],
                      "initialinput (2: template mode, rotation-and-translation moves) tfirst tlast "
                      f"({reference[plan.get('native')]}) (unused)")
    for record, note in plan.get("in_dd_comments", {}).items():
        values, comment = changes.get(record, writer.default_in_dd()[record - 1])
        changes[record] = (values, f"{comment}; {note}")
    rmap = plan["residue_map"]
    texts = {
        "rmsinp": writer.rmsinp_text(L, plan["name"]),
        "seq.stru": writer.seq_stru_text(names, plan["blocks"]),
        "init.dat": writer.init_dat_text(names, plan["structures"]),
        "ssdis.dat": writer.ssdis_text(plan["pairs"]),
        "in.dd": writer.in_dd_text(changes),
        RESIDUE_MAP: writer.residue_map_text(rmap),
        **plan.get("extra_files", {}),
    }
    for w in problems.warnings:
        print(f"torvel-kit prepare: warning: {w}", file=sys.stderr)
    written = writer.write_run_dir(args.out_dir, texts, force=args.force)
    mode = f"template mode, {n_struct - 1} template(s)" if plan["template_mode"] else "normal mode"
    print(f"{args.out_dir}: target {plan['name']}, {L} residues, {mode}")
    print(f"  sequence: {''.join(ONE_LETTER[n] for n in names)}")
    for line in problems.notes:
        print(line)
    for line in plan["info"]:
        print(line)
    filled = rmap.filled_text()
    print(f"numbering (residues.tsv): chain {' '.join(sorted(set(rmap.chain)))}, "
          f"{rmap.label(0)} to {rmap.label(L - 1)}" +
          (f"; placed by the run, not in the input: {filled}" if filled else ""))
    print(length_line)
    print(f"  restraint pairs: {', '.join(str(len(p)) for p in plan['pairs'])}; files: {' '.join(written)}")
    return 0
