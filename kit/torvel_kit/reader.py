"""Reads the files of a torvel run directory into numpy arrays: the run parameters of in.dd that
decide which files exist, rmsinp, seq.stru, init.dat, the residue map residues.tsv (the input's
numbering, written by prepare), the trajectory files (normal-mode and template-mode frames), the
report out.d and the template statistics files trajinfoK.dat.

Every subcommand reads the programs' files through this module only."""

import os
import re
from dataclasses import dataclass, field, replace

import numpy as np

# Residue names in the order of the residue-type codes 0..19; any other name is a glycine.
RESIDUE_NAMES = ("GLY", "ALA", "SER", "CYS", "VAL", "THR", "ILE", "PRO", "MET", "ASP",
                 "ASN", "LEU", "LYS", "GLU", "GLN", "ARG", "HIS", "PHE", "TYR", "TRP")
ONE_LETTER = dict(zip(RESIDUE_NAMES, "GASCVTIPMDNLKEQRHFYW"))

# Common modified residues and the standard residue they derive from: structure files name them so,
# the run holds their parent.
MODIFIED = {"MSE": "MET", "FME": "MET", "SEP": "SER", "TPO": "THR", "PTR": "TYR", "CSO": "CYS",
            "CSD": "CYS", "CME": "CYS", "CSS": "CYS", "CYX": "CYS", "OCS": "CYS", "SEC": "CYS",
            "MLY": "LYS", "M3L": "LYS", "KCX": "LYS", "ALY": "LYS", "LLP": "LYS", "HYP": "PRO",
            "PCA": "GLU", "CGU": "GLU", "MEN": "ASN", "HIC": "HIS", "HID": "HIS", "HIE": "HIS",
            "HIP": "HIS", "HSD": "HIS", "HSE": "HIS", "HSP": "HIS", "NLE": "LEU", "AIB": "ALA",
            "DAL": "ALA", "TYS": "TYR", "SAC": "SER", "TRQ": "TRP", "ASH": "ASP", "GLH": "GLU",
            "LYN": "LYS"}


def parent_name(name):
    """The standard residue a structure file's residue name stands for (itself when standard or
    unknown)."""
    return MODIFIED.get(name, name)

# Move-type names of the report's move table, by move number.
MOVE_NAMES = {2: "move2a", 3: "move3s", 4: "move3d", 5: "move4s", 6: "move4d", 7: "move8",
              8: "move5s", 9: "move5d", 10: "move6", 11: "move_n", 12: "move_c", 13: "move7a",
              14: "move7b", 15: "move9", 16: "tran_N", 17: "tran_M", 18: "tran_C", 19: "rot_N",
              20: "rot_M", 21: "rot_C", 22: "trot_N", 23: "trot_M", 24: "trot_C", 25: "defo_N",
              26: "defo_M", 27: "defo_C"}


class RunFileError(Exception):
    """A run file that is missing or does not have the expected layout: names the file, the line
    (0 when the whole file is meant) and what was expected."""

    def __init__(self, path, line, expected):
        where = f"{path}:{line}" if line else str(path)
        super().__init__(f"{where}: {expected}")


# ----------------------------------------------------------------------------------------------
# Fixed-column and free-form fields


def fixed_field(line, first, last):
    """Columns first..last (counted from 1) of a line, as text."""
    return line[first - 1:last]


def fixed_real(text):
    """A fixed-column real; a field of asterisks (a value too wide for its field) or a blank
    field reads as NaN."""
    s = text.strip()
    if not s or set(s) == {"*"}:
        return float("nan")
    return float(s)


def fixed_int(text):
    """A fixed-column integer; asterisks or blanks read as -1."""
    s = text.strip()
    if not s or set(s) == {"*"}:
        return -1
    return int(s)


_SPLIT = re.compile(r"[ ,\t\r]+")


def free_values(lines, start, count, path, what):
    """One free-form read of `count` values starting at line index `start`: values are separated
    by blanks or commas, a read that finds too few values on a line continues on the next, and
    whatever follows the last value on the last line used is ignored. Returns (values, next line
    index)."""
    values = []
    i = start
    while len(values) < count:
        if i >= len(lines):
            raise RunFileError(path, i, f"{count} values ({what}), found {len(values)} before the end")
        values.extend(t for t in _SPLIT.split(lines[i].strip()) if t)
        i += 1
    return values[:count], i


# ----------------------------------------------------------------------------------------------
# Input files


@dataclass
class RunParameters:
    """The values of in.dd that decide the run's shape and files."""
    hour_max: float
    random_seed: int
    ncycle: int
    n_swap: int
    n_rep: int
    iter: int
    t_max: float
    t_min: float
    initialinput: int
    tfirst: int
    tlast: int
    n_bins: int = 0            # template mode: RMSD bins of the kept decoys (record 6)
    bin_width: float = float("nan")   # their width, Angstrom


# Number of values of each in.dd record, records 1..7.
_IN_DD_COUNTS = (1, 5, 9, 7, 4, 3, 4)


def _free_real(text):
    """A real of a free-form record as torvel reads it: a d or D exponent is an e."""
    return float(text.replace("d", "e").replace("D", "e"))


def _int_or(text, other):
    try:
        return int(text)
    except ValueError:
        return other


def _real_or(text, other):
    try:
        return _free_real(text)
    except ValueError:
        return other


def read_in_dd(path):
    with open(path) as f:
        lines = f.read().splitlines()
    records = []
    i = 0
    for n, count in enumerate(_IN_DD_COUNTS, start=1):
        values, i = free_values(lines, i, count, path, f"record {n}")
        records.append(values)
    try:
        r2 = [int(v) for v in records[1]]
        r7 = [int(v) for v in records[6]]
        return RunParameters(hour_max=_free_real(records[0][0]), random_seed=r2[0], ncycle=r2[1],
                             n_swap=r2[2], n_rep=r2[3], iter=r2[4],
                             t_max=_free_real(records[3][0]), t_min=_free_real(records[3][1]),
                             initialinput=r7[0], tfirst=r7[1], tlast=r7[2],
                             n_bins=_int_or(records[5][0], -1), bin_width=_real_or(records[5][1], float("nan")))
    except ValueError as e:
        raise RunFileError(path, 0, f"integers in records 2 and 7, reals elsewhere ({e})") from None


def read_rmsinp(path):
    """Returns (L, target name)."""
    with open(path) as f:
        lines = f.read().splitlines()
    _, i = free_values(lines, 0, 1, path, "record 1")
    (length,), i = free_values(lines, i, 1, path, "the chain length L")
    (name,), _ = free_values(lines, i, 1, path, "the target name")
    try:
        return int(length), name.strip("'\"")[:10]
    except ValueError:
        raise RunFileError(path, 2, f"the chain length as an integer, found '{length}'") from None


@dataclass
class Sequence:
    names: list          # three-letter residue names as torvel stores them (unknown names: GLY)
    sec: np.ndarray      # secondary-structure codes of block 1 (2 helix, 4 strand)
    file_names: list     # the names as written in the file

    @property
    def one_letter(self):
        return "".join(ONE_LETTER[n] for n in self.names)


def read_seq_stru(path, length):
    """Block 1 of seq.stru: L residue records (name in columns 9-11, code in 12-16)."""
    with open(path) as f:
        lines = f.read().splitlines()
    if not lines:
        raise RunFileError(path, 1, "a block header")
    if len(lines) < length + 1:
        raise RunFileError(path, len(lines), f"{length} residue records after the block header")
    names, file_names, sec = [], [], []
    for i in range(1, length + 1):
        line = lines[i]
        name = fixed_field(line, 9, 11)
        file_names.append(name)
        names.append(name if name in RESIDUE_NAMES else "GLY")
        try:
            sec.append(fixed_int(fixed_field(line, 12, 16)))
        except ValueError:
            raise RunFileError(path, i + 1, "a secondary-structure code in columns 12-16") from None
    return Sequence(names=names, sec=np.array(sec, dtype=int), file_names=file_names)


def read_init_dat(path, length=None):
    """The structures of init.dat: a list of (residue numbers, coordinates in Angstrom) pairs, one
    per structure, in file order. Residues listed twice keep their last coordinates; residue
    numbers above `length` (when given) are left out."""
    with open(path) as f:
        lines = f.read().splitlines()
    (count,), i = free_values(lines, 0, 1, path, "the number of structures")
    structures = []
    for s in range(int(count)):
        (records,), i = free_values(lines, i, 1, path, f"the header of structure {s + 1}")
        records = int(records)
        coords = {}
        for k in range(records):
            if i >= len(lines):
                raise RunFileError(path, i, f"{records} coordinate records of structure {s + 1}")
            line = lines[i]
            i += 1
            try:
                r = int(fixed_field(line, 23, 26))
                xyz = [_implied_decimals(fixed_field(line, a, a + 7)) for a in (31, 39, 47)]
            except ValueError:
                raise RunFileError(path, i, "a residue number in columns 23-26 and x, y, z in 31-54") from None
            if length is None or 1 <= r <= length:
                coords[r] = xyz
        # the terminator line: skipped up to and including the first line holding a word
        while i < len(lines) and not lines[i].strip():
            i += 1
        i += 1
        numbers = np.array(sorted(coords), dtype=int)
        xyz = np.array([coords[r] for r in numbers], dtype=float).reshape(-1, 3)
        structures.append((numbers, xyz))
    return structures


# ----------------------------------------------------------------------------------------------
# The residue map (residues.tsv)

RESIDUE_MAP = "residues.tsv"
RESIDUE_MAP_COLUMNS = ("index", "chain", "number", "icode", "name", "source")
NO_ICODE = "."          # the insertion-code column of a residue without one


@dataclass
class ResidueMap:
    """Per run residue (index 0..L-1): the input's chain, residue number, insertion code ('' for
    none) and residue name, and whether the run filled the residue (the input has no such residue;
    it carries a number the input left free). from_file is False for a run directory without
    residues.tsv, whose residues are chain A, 1..L."""
    chain: list
    number: np.ndarray
    icode: list
    name: list
    filled: np.ndarray
    from_file: bool = True

    def __len__(self):
        return len(self.chain)

    def take(self, index):
        """The map of the run residues `index` (in that order)."""
        index = [int(i) for i in index]
        return ResidueMap([self.chain[i] for i in index], self.number[index], [self.icode[i] for i in index],
                          [self.name[i] for i in index], self.filled[index], self.from_file)

    def label(self, i):
        return f"{self.chain[i]} {self.number[i]}{self.icode[i]}"

    @property
    def numbers_unique(self):
        """No two residues share a chain and number (tools that pair residues by number alone,
        skelvin and TMscore, cannot tell 20 and 20A apart)."""
        return len(set(zip(self.chain, self.number.tolist()))) == len(self)

    def filled_text(self):
        """The filled residues as ranges of labels ('A 18-19, A 40A'), empty when there are none."""
        out, k, n = [], 0, len(self)
        while k < n:
            if not self.filled[k]:
                k += 1
                continue
            start = k
            while (k + 1 < n and self.filled[k + 1] and not self.icode[k] and not self.icode[k + 1]
                   and self.chain[k + 1] == self.chain[k] and self.number[k + 1] == self.number[k] + 1):
                k += 1
            out.append(self.label(start) + (f"-{self.number[k]}" if k > start else ""))
            k += 1
        return ", ".join(out)


def default_residue_map(names):
    """The numbering of a run directory without residues.tsv: chain A, residues 1..L."""
    L = len(names)
    return ResidueMap(["A"] * L, np.arange(1, L + 1), [""] * L, list(names), np.zeros(L, dtype=bool),
                      from_file=False)


def read_residue_map(path, names):
    """residues.tsv: a header of the columns index, chain, number, icode, name, source, then one
    row per run residue in order (lines starting with # are comments). The names must be those of
    seq.stru (a modified residue's parent), so that a map left over from another input is refused."""
    with open(path) as f:
        lines = f.read().splitlines()
    rows = [(n, ln) for n, ln in enumerate(lines, start=1) if ln.strip() and not ln.startswith("#")]
    if not rows or tuple(rows[0][1].split("\t")) != RESIDUE_MAP_COLUMNS:
        raise RunFileError(path, rows[0][0] if rows else 0, "the header " + " ".join(RESIDUE_MAP_COLUMNS) +
                           " (tab-separated)")
    body = rows[1:]
    L = len(names)
    if len(body) != L:
        raise RunFileError(path, 0, f"one row per residue of the run ({L}), found {len(body)}")
    chain, number, icode, rname, filled, seen = [], [], [], [], [], set()
    for k, (n, ln) in enumerate(body):
        cols = ln.split("\t")
        try:
            if len(cols) != len(RESIDUE_MAP_COLUMNS) or int(cols[0]) != k + 1:
                raise ValueError
            num = int(cols[2])
        except ValueError:
            raise RunFileError(path, n, f"residue {k + 1}: index, chain, number, insertion code, name and "
                                        "source separated by tabs") from None
        ch, ic, name, source = cols[1], cols[3], cols[4], cols[5]
        ic = "" if ic == NO_ICODE else ic
        if not ch or " " in ch or len(ic) > 1 or ic == " " or source not in ("input", "filled"):
            raise RunFileError(path, n, "a chain name, an insertion code of one character (. for none) "
                                        "and a source of input or filled")
        if parent_name(name) != names[k]:
            raise RunFileError(path, n, f"residue {k + 1} named as in seq.stru ({names[k]}), found {name}: "
                                        "the map belongs to another input")
        if (ch, num, ic) in seen:
            raise RunFileError(path, n, f"each residue once, found {ch} {num}{ic} again")
        seen.add((ch, num, ic))
        chain.append(ch), number.append(num), icode.append(ic), rname.append(name)
        filled.append(source == "filled")
    return ResidueMap(chain, np.array(number, dtype=int), icode, rname, np.array(filled, dtype=bool))


def _implied_decimals(text):
    s = text.replace(" ", "")
    if not s:
        return 0.0
    return float(s) if "." in s else float(s) / 1000.0


# ----------------------------------------------------------------------------------------------
# Trajectories


@dataclass
class Trajectory:
    """The frames of one trajectory file. Normal-mode frames fill ncycle_real and icycle;
    template-mode frames fill rmsd, bin, output number and cycle (the others hold -1 or NaN)."""
    path: str
    length: int
    energy: np.ndarray        # (F,)
    ncycle_real: np.ndarray   # (F,) completed cycles over all runs at the frame
    icycle: np.ndarray        # (F,) cycle within the run
    xyz: np.ndarray           # (F, L, 3) Angstrom
    rmsd: np.ndarray          # (F,) template mode: RMSD to the reference
    bin: np.ndarray           # (F,) template mode: RMSD bin
    i_tr: np.ndarray          # (F,) template mode: running output number
    truncated: bool = False   # the file ended inside a frame (that frame is left out)

    def __len__(self):
        return len(self.energy)

    def head(self, n):
        """The first n frames (all of them when there are no more)."""
        if n >= len(self):
            return self
        cut = {k: getattr(self, k)[:n] for k in ("energy", "ncycle_real", "icycle", "xyz", "rmsd", "bin", "i_tr")}
        return replace(self, **cut)


def read_trajectory(path, length=None):
    """Reads a trajectory file. The chain length comes from the first header when not given."""
    with open(path, "rb") as f:
        raw = f.read()
    lines = raw.decode("ascii", errors="replace").split("\n")
    # a last line without its newline was cut while written: it and its frame are left out
    cut_line = lines[-1] != ""
    lines.pop()
    if length is None:
        if not lines:
            length = 0
        else:
            try:
                length = int(fixed_field(lines[0], 1, 8))
            except ValueError:
                raise RunFileError(path, 1, "a frame header with the chain length in columns 1-8") from None
    per = length + 1
    n_frames = len(lines) // per if per > 0 else 0
    truncated = cut_line or (per > 0 and len(lines) % per != 0)
    F = n_frames
    energy = np.full(F, np.nan)
    ncycle_real = np.full(F, -1, dtype=np.int64)
    icycle = np.full(F, -1, dtype=np.int64)
    rmsd = np.full(F, np.nan)
    bins = np.full(F, -1, dtype=np.int64)
    i_tr = np.full(F, -1, dtype=np.int64)
    for f in range(F):
        h = lines[f * per].rstrip("\r")
        try:
            if fixed_int(fixed_field(h, 1, 8)) != length:
                raise ValueError
            energy[f] = fixed_real(fixed_field(h, 10, 19))
            if len(h.rstrip()) > 35:   # template-mode header: energy, RMSD, bin, number, cycle
                rmsd[f] = fixed_real(fixed_field(h, 20, 27))
                bins[f] = fixed_int(fixed_field(h, 28, 35))
                i_tr[f] = fixed_int(fixed_field(h, 36, 43))
                icycle[f] = fixed_int(fixed_field(h, 44, 51))
            else:
                ncycle_real[f] = fixed_int(fixed_field(h, 20, 27))
                icycle[f] = fixed_int(fixed_field(h, 28, 35))
        except ValueError:
            raise RunFileError(path, f * per + 1,
                               f"a frame header: L={length} in columns 1-8, energy in 10-19, cycles after") from None
    xyz = np.empty((F, length, 3))
    if F and length:
        coord_lines = [lines[f * per + 1:(f + 1) * per] for f in range(F)]
        flat = [ln for block in coord_lines for ln in block]
        try:
            xyz[:] = np.array(" ".join(flat).split(), dtype=float).reshape(F, length, 3)
        except ValueError:
            # a field of asterisks or a malformed record: read field by field to name it
            for k, ln in enumerate(flat):
                f, r = divmod(k, length)
                try:
                    xyz[f, r] = [fixed_real(fixed_field(ln, a, a + 9)) for a in (1, 12, 23)]
                except ValueError:
                    raise RunFileError(path, f * per + r + 2,
                                       "x, y, z in columns 1-10, 12-21 and 23-32") from None
    return Trajectory(path=str(path), length=length, energy=energy, ncycle_real=ncycle_real,
                      icycle=icycle, xyz=xyz, rmsd=rmsd, bin=bins, i_tr=i_tr, truncated=truncated)


# ----------------------------------------------------------------------------------------------
# The report


@dataclass
class Report:
    """The tables and values of out.d; arrays are indexed from 0 for move type 2 or slot 1."""
    e_final: float = float("nan")
    move_type: np.ndarray = field(default_factory=lambda: np.zeros(0, dtype=int))
    move_name: list = field(default_factory=list)
    move_accepted: np.ndarray = field(default_factory=lambda: np.zeros(0))
    move_tried: np.ndarray = field(default_factory=lambda: np.zeros(0))
    temperature: np.ndarray = field(default_factory=lambda: np.zeros(0))   # per slot
    final_energy: np.ndarray = field(default_factory=lambda: np.zeros(0))  # per slot
    swap_accepted: np.ndarray = field(default_factory=lambda: np.zeros(0))  # slot i with i + 1
    swap_tried: np.ndarray = field(default_factory=lambda: np.zeros(0))
    mean_energy: np.ndarray = field(default_factory=lambda: np.zeros(0))
    heat_capacity: np.ndarray = field(default_factory=lambda: np.zeros(0))  # energy fluctuation / T^2
    slot_accepted: np.ndarray = field(default_factory=lambda: np.zeros(0))
    slot_tried: np.ndarray = field(default_factory=lambda: np.zeros(0))
    e_min: float = float("nan")
    ncycle_max: int = -1
    ncycle_real: int = -1
    hour_max: float = float("nan")
    hour_real: float = float("nan")
    hours_real: list = field(default_factory=list)   # hour_real= of every block (one per template)
    complete: bool = False   # the report reached its ending-time line
    started: float = None    # its starting time, seconds since the epoch (None: no such line)
    started_text: str = ""   # that time as written

    @property
    def n_rep(self):
        return len(self.temperature)


def _free_value(line, label):
    rest = line.strip()[len(label):].strip()
    try:
        return float(rest.split()[0])
    except (ValueError, IndexError):
        return float("nan")


STARTING_TIME = "starting time:"
_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def local_time(text):
    """A time as torvel writes it in out.d ('Thu Dec 17 06:59:54 2026', local time, English names
    whatever the locale) in seconds since the epoch; None when the text is not such a time."""
    import time
    w = text.split()
    try:
        hh, mm, ss = (int(v) for v in w[3].split(":"))
        t = (int(w[4]), _MONTHS.index(w[1]) + 1, int(w[2]), hh, mm, ss, 0, 0, -1)
        return time.mktime(t)
    except (IndexError, ValueError, OverflowError):
        return None


def read_report(path):
    with open(path) as f:
        lines = f.read().splitlines()
    rep = Report()
    i = 0
    template_block = False

    def table(start, parse):
        rows = []
        j = start
        # rows begin with a slot or move number; the energy table is followed directly by E_min=
        while j < len(lines) and lines[j].strip()[:1].isdigit():
            try:
                rows.append(parse(lines[j]))
            except ValueError:
                raise RunFileError(path, j + 1, "a row of fixed-column numbers") from None
            j += 1
        return rows, j

    def read_move_table(header):
        rows, end = table(header + 1, lambda ln: (int(ln[0:4]), ln[4:13].strip(), fixed_real(ln[13:28]),
                                                  fixed_real(ln[28:43])))
        rep.move_type = np.array([r[0] for r in rows], dtype=int)
        rep.move_name = [r[1] for r in rows]
        rep.move_accepted = np.array([r[2] for r in rows])
        rep.move_tried = np.array([r[3] for r in rows])
        return end

    def read_energy_table(header, mean, fluct, accepted, tried):
        """The per-slot energy table; each column given as its (start, end) character range."""
        cols = (mean, fluct, accepted, tried)
        rows, end = table(header + 1, lambda ln: tuple(fixed_real(ln[a:b]) for a, b in cols))
        rep.mean_energy = np.array([r[0] for r in rows])
        rep.heat_capacity = np.array([r[1] for r in rows])
        rep.slot_accepted = np.array([r[2] for r in rows])
        rep.slot_tried = np.array([r[3] for r in rows])
        return end

    while i < len(lines):
        s = lines[i].strip()
        if s.startswith("E_final="):
            rep.e_final = _free_value(lines[i], "E_final=")
        elif s.startswith("RS-->"):
            # template mode: one block per template, wider energy columns; the last block is kept
            template_block = True
            if s.startswith("RS-->i_move"):
                i = read_move_table(i)
                continue
        elif s.startswith("i_rep   T    <E>   <RMSD>"):
            # template mode: a 10-wide mean energy and the deformation RMSD column before the rest
            i = read_energy_table(i, (11, 21), (29, 37), (37, 49), (49, 61))
            continue
        elif s.startswith("i_move    move"):
            i = read_move_table(i)
            continue
        elif s.startswith("i  T(i) final_E(i)"):
            w = 2 if template_block else 0
            rows, i = table(i + 1, lambda ln: (fixed_real(ln[4:11]), fixed_real(ln[11:19 + w]),
                                               fixed_real(ln[19 + w:34 + w]), fixed_real(ln[34 + w:49 + w])))
            rep.temperature = np.array([r[0] for r in rows])
            rep.final_energy = np.array([r[1] for r in rows])
            rep.swap_accepted = np.array([r[2] for r in rows])
            rep.swap_tried = np.array([r[3] for r in rows])
            continue
        elif s.startswith("i_rep  T   <E>"):
            i = read_energy_table(i, (11, 19), (19, 34), (34, 46), (46, 58))
            continue
        elif s.startswith("E_min="):
            rep.e_min = _free_value(lines[i], "E_min=")
        elif s.startswith("ncycle_max="):
            rep.ncycle_max = int(_free_value(lines[i], "ncycle_max="))
        elif s.startswith("ncycle_real="):
            rep.ncycle_real = int(_free_value(lines[i], "ncycle_real="))
        elif s.startswith("hour_max="):
            rep.hour_max = _free_value(lines[i], "hour_max=")
        elif s.startswith("hour_real="):
            rep.hour_real = _free_value(lines[i], "hour_real=")
            rep.hours_real.append(rep.hour_real)
        elif s.startswith("ending time:"):
            rep.complete = True
        elif s.startswith(STARTING_TIME) and rep.started is None:
            rep.started_text = s[len(STARTING_TIME):].strip()
            rep.started = local_time(rep.started_text)
            if rep.started is None:
                raise RunFileError(path, i + 1, "'starting time:' and a date as torvel writes it "
                                   f"(Thu Dec 17 06:59:54 2026), found '{rep.started_text}'")
        i += 1
    return rep


# ----------------------------------------------------------------------------------------------
# Template statistics (trajinfoK.dat)


@dataclass
class TemplateInfo:
    path: str
    bins: np.ndarray          # bin numbers 0..n_bins-1
    n_kept: np.ndarray        # kept decoys per bin, then the total (n_bins + 1 values)
    n_examined: np.ndarray    # examined decoys per bin, then the total
    bin_edge: dict            # bin -> lower RMSD edge, for bins with kept decoys
    bin_mean_pair_rmsd: dict  # bin -> mean pairwise RMSD of its kept decoys
    decoys: dict              # column -> array over kept decoys, in file order


_DECOY_COLUMNS = (("j", 1, 6, int), ("i_tr0", 7, 12, int), ("i_tr", 13, 18, int),
                  ("rmsd", 19, 26, float), ("hbond_percent", 27, 34, float),
                  ("n_hbond", 35, 40, int), ("dsec", 41, 48, float),
                  ("n_helix", 49, 53, int), ("n_strand", 54, 58, int))


def read_trajinfo(path):
    with open(path) as f:
        lines = f.read().splitlines()

    def counts(n, label):
        if n >= len(lines) or not lines[n].startswith(label):
            raise RunFileError(path, n + 1, f"a line starting with '{label}'")
        try:
            return np.array([int(v) for v in lines[n][6:].split()], dtype=int)
        except ValueError:
            raise RunFileError(path, n + 1, "integers in 7-column fields") from None

    bins = counts(0, "Bin")
    n_kept = counts(1, "n_dcy")
    n_examined = counts(2, "n_all")
    edges, means = {}, {}
    rows = {name: [] for name, *_ in _DECOY_COLUMNS}
    rows["bin"] = []
    current = -1
    for n in range(3, len(lines)):
        ln = lines[n]
        if not ln.strip() or ln.strip().startswith("No."):
            continue
        try:
            if ln.startswith("bin:"):
                current = fixed_int(fixed_field(ln, 5, 7))
                edges[current] = fixed_real(fixed_field(ln, 13, 20))
                means[current] = fixed_real(fixed_field(ln, 21, 28))
                continue
            for name, a, b, kind in _DECOY_COLUMNS:
                v = fixed_field(ln, a, b)
                rows[name].append(fixed_int(v) if kind is int else fixed_real(v))
            rows["bin"].append(current)
        except ValueError:
            raise RunFileError(path, n + 1, "a bin line or a decoy line of fixed-column numbers") from None
    decoys = {k: np.array(v) for k, v in rows.items()}
    return TemplateInfo(path=str(path), bins=bins, n_kept=n_kept, n_examined=n_examined,
                        bin_edge=edges, bin_mean_pair_rmsd=means, decoys=decoys)


# ----------------------------------------------------------------------------------------------
# A whole run directory

CHECKPOINT = "torvel.ckpt"

# Files that hold frames or template statistics, whichever run wrote them: trajsK, fort.31 ..
# fort.38 (slots beyond the streams named by template index) and trajinfoK.dat.
_TRAJECTORY = re.compile(r"^(?:trajs(\d+)|fort\.3([1-8]))$")
_TRAJINFO = re.compile(r"^trajinfo(\d+)\.dat$")


def trajectory_file(params, slot):
    """The file of a normal-mode slot: the trajectory stream of that number when the run opened
    that many (trajs followed by the template index), otherwise fort. followed by 30 + slot."""
    streams = params.tlast - params.tfirst + 1
    if slot <= streams:
        return f"trajs{params.tfirst + slot - 1}"
    return f"fort.{30 + slot}"


def slots_run(n_rep, length):
    """The replica slots torvel runs for in.dd's N_rep and a chain of `length` residues: N_rep,
    raised for chains above 165 residues (by 10 up to 240, 20 up to 300, 30 up to 400, 40 beyond),
    at most 80."""
    add = 0 if length <= 165 else 10 if length <= 240 else 20 if length <= 300 else 30 if length <= 400 else 40
    return min(n_rep + add, 80)


def count_frames(path, length):
    """(whole frames, True when the file ends on a frame's end) of a trajectory file, from its
    lines: a frame is a header and `length` coordinate records, each ended by a newline."""
    with open(path, "rb") as f:
        data = f.read()
    lines = data.count(b"\n")
    per = length + 1
    ends_whole = (not data or data.endswith(b"\n")) and lines % per == 0
    return lines // per, ends_whole


def _names(names):
    names = list(names)
    return ", ".join(names) if len(names) <= 3 else f"{names[0]}, {names[1]} .. {names[-1]}"


@dataclass
class RunState:
    """What Run.check found: whether out.d reached its ending time, the frames read from each
    trajectory, and for a run not yet ended the one line that says what is read."""
    finished: bool
    frames: dict            # trajectory file name -> frames read from it
    note: str = ""


class Run:
    """A run directory: its inputs, its report and its trajectories (read on first use)."""

    def __init__(self, directory):
        self.dir = str(directory)
        if not os.path.isdir(self.dir):
            raise RunFileError(self.dir, 0, "a run directory")
        self.params = read_in_dd(self.path("in.dd"))
        self.length, self.target = read_rmsinp(self.path("rmsinp"))
        self.sequence = read_seq_stru(self.path("seq.stru"), self.length)
        self._report = None
        self._trajectories = {}
        self._residue_map = None
        self._template_trajectories = {}
        self._frame_limit = None   # a run in progress: the cycles every written slot holds

    def path(self, name):
        p = os.path.join(self.dir, name)
        if not os.path.exists(p):
            raise RunFileError(p, 0, "this file of the run (missing)")
        return p

    @property
    def template_mode(self):
        return self.params.initialinput > 1

    @property
    def n_rep(self):
        """The replica slots of the run: the rows of out.d's exchange table, or before it is written
        the number torvel makes of in.dd's N_rep."""
        if self.has_report and self.report.n_rep:
            return self.report.n_rep
        return slots_run(self.params.n_rep, self.length)

    @property
    def written_slots(self):
        """Slots with a trajectory file (the coldest, at most 8) in normal mode; none in template
        mode, whose trajectories hold the decoys kept per template (see templates)."""
        if self.template_mode:
            return []
        slots = []
        for j in range(1, min(self.n_rep, 8) + 1):
            if os.path.exists(os.path.join(self.dir, trajectory_file(self.params, j))):
                slots.append(j)
        return slots

    @property
    def templates(self):
        """Template mode: the template indices whose decoys are written (trajsK with its
        trajinfoK.dat), in run order."""
        return self.template_indices() if self.template_mode else []

    @property
    def has_report(self):
        return os.path.exists(os.path.join(self.dir, "out.d"))

    @property
    def report(self):
        if self._report is None:
            self._report = read_report(self.path("out.d"))
        return self._report

    # ------------------------------------------------------------------------------------------
    # Do the report and the trajectories belong to one run?

    def check(self):
        """Checks that out.d and the trajectories here are the files of one run, before any
        command reads its results; raises RunFileError naming the file out of step, and why.

        out.d must hold its starting-time line; no trajectory or template statistics file may be
        older than that time (a file left by an earlier run) or be one that this in.dd does not
        write. Normal mode: every written slot's trajectory present, whole frames only, one frame
        per completed cycle (out.d's ncycle_real= once finished). Template mode: trajsK holds
        the decoys that trajinfoK.dat counts as kept. A run not yet ended (no ending-time line:
        running, or stopped with torvel.ckpt) is read when its files agree with each other: the
        cycles every slot has completed, the templates that have finished. No frame at all is an
        error too."""
        out = os.path.join(self.dir, "out.d")
        if not os.path.isfile(out):
            raise RunFileError(out, 0, "the run's report is missing: torvel has not run in this directory "
                               "(or the report was removed)")
        rep = self.report
        if rep.started is None:
            raise RunFileError(out, 1, "a report that begins with its 'starting time:' line (found none: "
                               "not a report torvel wrote, or cut short)")
        present = set(os.listdir(self.dir))
        if self.template_mode:
            state = self._check_templates(rep, present)
        else:
            state = self._check_slots(rep, present)
        if not sum(state.frames.values()):
            what = "decoys" if self.template_mode else "frames"
            if self.template_mode:
                why = "no template kept a decoy" if state.finished else "no template has finished yet"
            elif state.finished:
                why = f"out.d reports {rep.ncycle_real} completed cycles (ncycle_real=)"
            else:
                why = "no cycle has completed yet"
            raise RunFileError(self.dir, 0, f"no {what} to read: {why}")
        return state

    def _not_older(self, name, rep):
        """A file of this run was written after out.d's starting time (written to the second)."""
        p = os.path.join(self.dir, name)
        if os.stat(p).st_mtime < rep.started:
            raise RunFileError(p, 0, f"older than out.d's starting time ({rep.started_text}): left by an "
                               "earlier run in this directory, not a file of this run")

    def _in_progress(self, rep, present):
        ckpt = f", {CHECKPOINT} present" if CHECKPOINT in present else ""
        return f"{self.dir}: run not ended (out.d has no ending-time line yet{ckpt}): "

    def _check_slots(self, rep, present):
        p = self.params
        n_rep = self.n_rep
        expected = [trajectory_file(p, j) for j in range(1, max(0, min(n_rep, 8)) + 1)]
        for name in sorted(present):
            m = _TRAJECTORY.match(name)
            # torvel opens a stream for every template index of record 7, written to or not
            opened = m is not None and m.group(1) is not None and p.tfirst <= int(m.group(1)) <= p.tlast
            if _TRAJINFO.match(name) or (m and name not in expected and not opened):
                raise RunFileError(os.path.join(self.dir, name), 0, "not written by this run: its "
                                   f"{n_rep} slots (normal mode) write {_names(expected) or 'no trajectory'}; a "
                                   "file left by another run")
        counts = {}
        for j, name in enumerate(expected, start=1):
            path = os.path.join(self.dir, name)
            if name not in present:
                raise RunFileError(path, 0, f"the trajectory of slot {j} is missing (the run's {n_rep} slots "
                                   f"write {_names(expected)})")
            self._not_older(name, rep)
            counts[name] = count_frames(path, self.length)
        if rep.complete:
            for name, (n, whole) in counts.items():
                if not whole:
                    raise RunFileError(os.path.join(self.dir, name), 0, f"ends inside frame {n + 1} (a frame is "
                                       f"{self.length + 1} lines): cut off, while out.d says the run ended")
            if rep.ncycle_real < 0:
                raise RunFileError(os.path.join(self.dir, "out.d"), 0, "a finished report with its "
                                   "'ncycle_real=' line")
            wrong = [name for name in expected if counts[name][0] != rep.ncycle_real]
            held = {counts[name][0] for name in expected}
            if wrong and len(wrong) == len(expected) > 1 and len(held) == 1:
                raise RunFileError(os.path.join(self.dir, "out.d"), 0, f"reports {rep.ncycle_real} completed "
                                   f"cycles (ncycle_real=), while every trajectory holds {held.pop()} frames: "
                                   "the report of another run")
            if wrong:
                name = wrong[0]
                raise RunFileError(os.path.join(self.dir, name), 0, f"holds {counts[name][0]} frames, but out.d "
                                   f"reports {rep.ncycle_real} completed cycles (ncycle_real=) and each written "
                                   "slot writes one frame per cycle: not a file of this run")
            return RunState(True, {name: n for name, (n, _) in counts.items()})
        # not ended: the slots write their frames one after another at the end of a cycle, so a
        # reader may find the cycle in hand in some files (and the last one cut) but not yet in others
        n = [counts[name][0] for name in expected]
        if n and max(n) - min(n) > 1:
            common = max(set(n), key=n.count)
            name = next(name for name in expected if counts[name][0] != common)
            other = next(name for name in expected if counts[name][0] == common)
            raise RunFileError(os.path.join(self.dir, name), 0, f"holds {counts[name][0]} frames while {other} "
                               f"holds {common}: every written slot writes one frame per cycle; not a file of "
                               "this run")
        self._frame_limit = min(n, default=0)
        note = self._in_progress(rep, present) + f"reading the {self._frame_limit} cycles every written slot holds"
        return RunState(False, {name: self._frame_limit for name in expected}, note)

    def _check_templates(self, rep, present):
        p = self.params
        span = f"{p.tfirst}..{p.tlast}" if p.tlast != p.tfirst else str(p.tfirst)
        for name in sorted(present):
            m = _TRAJECTORY.match(name) or _TRAJINFO.match(name)
            if m and (m.group(1) is None or not p.tfirst <= int(m.group(1)) <= p.tlast):
                raise RunFileError(os.path.join(self.dir, name), 0, "not written by this run: in.dd (template "
                                   f"mode, templates {span}) writes trajsK and trajinfoK.dat of those "
                                   "templates only; a file left by another run")
        counts, done = {}, []
        for k in range(p.tfirst, p.tlast + 1):
            traj, info = f"trajs{k}", f"trajinfo{k}.dat"
            if traj not in present:
                raise RunFileError(os.path.join(self.dir, traj), 0, f"the decoys of template {k} are missing "
                                   f"(torvel opens trajsK of every template {span} when it starts)")
            self._not_older(traj, rep)
            n, whole = count_frames(os.path.join(self.dir, traj), self.length)
            if not whole:
                raise RunFileError(os.path.join(self.dir, traj), 0, f"ends inside decoy {n + 1} (a decoy is "
                                   f"{self.length + 1} lines): cut off")
            if info in present:
                self._not_older(info, rep)
                totals = self.template_info(k).n_kept
                kept = int(totals[-1]) if len(totals) else 0
                if n != kept:
                    raise RunFileError(os.path.join(self.dir, traj), 0, f"holds {n} decoys, but {info} counts "
                                       f"{kept} kept (the total of its n_dcy line): the two are not of one run")
                done.append(k)
            elif rep.complete:
                raise RunFileError(os.path.join(self.dir, info), 0, f"the statistics of template {k} are missing, "
                                   f"while out.d says the run of templates {span} ended")
            elif n:
                raise RunFileError(os.path.join(self.dir, traj), 0, f"holds {n} decoys without {info}, which "
                                   f"torvel writes with them at the end of template {k}")
            counts[traj] = n
        if rep.complete:
            return RunState(True, counts)
        finished = ", ".join(map(str, done)) if done else "none"
        note = self._in_progress(rep, present) + f"reading the decoys of the finished templates ({finished})"
        return RunState(False, counts, note)

    # ------------------------------------------------------------------------------------------
    # Frames

    def trajectory(self, slot=1):
        if slot not in self._trajectories:
            t = read_trajectory(self.path(trajectory_file(self.params, slot)), self.length)
            if self._frame_limit is not None:
                t = t.head(self._frame_limit)
            self._trajectories[slot] = t
        return self._trajectories[slot]

    def template_trajectory(self, index):
        if index not in self._template_trajectories:
            self._template_trajectories[index] = read_trajectory(self.path(f"trajs{index}"), self.length)
        return self._template_trajectories[index]

    @property
    def residue_map(self):
        """The input's chain and numbering of every run residue (residues.tsv), or chain A, 1..L
        for a run directory without one."""
        if self._residue_map is None:
            p = os.path.join(self.dir, RESIDUE_MAP)
            self._residue_map = (read_residue_map(p, self.sequence.file_names) if os.path.exists(p)
                                 else default_residue_map(self.sequence.names))
        return self._residue_map

    def template_info(self, index):
        return read_trajinfo(self.path(f"trajinfo{index}.dat"))

    def template_indices(self):
        return [k for k in range(self.params.tfirst, self.params.tlast + 1)
                if os.path.exists(os.path.join(self.dir, f"trajinfo{k}.dat"))]

    def temperature(self, slot):
        """The slot's temperature from the report's exchange table (NaN without a report)."""
        if self.has_report and 1 <= slot <= len(self.report.temperature):
            return float(self.report.temperature[slot - 1])
        return float("nan")

    def frames(self, slots=None, templates=None):
        """Every frame as one table, file by file in file order: in normal mode of the given slots
        (default: every written slot), in template mode the decoys of the given templates
        (default: every template with written decoys). A dict of arrays: slot (0 in template
        mode), template (0 in normal mode), temperature (NaN in template mode), cycle (the
        decoy's cycle of collection in template mode), icycle, energy, xyz, index (within its
        file)."""
        if self.template_mode:
            ks = self.templates if templates is None else templates
            parts = [(0, k, self.template_trajectory(k)) for k in ks]
        else:
            slots = self.written_slots if slots is None else slots
            parts = [(s, 0, self.trajectory(s)) for s in slots]
        if not parts:
            return {"slot": np.zeros(0, dtype=int), "template": np.zeros(0, dtype=int),
                    "temperature": np.zeros(0), "cycle": np.zeros(0, dtype=int),
                    "icycle": np.zeros(0, dtype=int), "energy": np.zeros(0),
                    "xyz": np.zeros((0, self.length, 3)), "index": np.zeros(0, dtype=int)}
        return {
            "slot": np.concatenate([np.full(len(t), s) for s, _, t in parts]),
            "template": np.concatenate([np.full(len(t), k) for _, k, t in parts]),
            "temperature": np.concatenate([np.full(len(t), self.temperature(s) if s else np.nan)
                                           for s, _, t in parts]),
            # template-mode decoys carry only the cycle they were collected in
            "cycle": np.concatenate([np.where(t.ncycle_real >= 0, t.ncycle_real, t.icycle) for _, _, t in parts]),
            "icycle": np.concatenate([t.icycle for _, _, t in parts]),
            "energy": np.concatenate([t.energy for _, _, t in parts]),
            "xyz": np.concatenate([t.xyz for _, _, t in parts]),
            "index": np.concatenate([np.arange(len(t)) for _, _, t in parts]),
        }


def read_results(directory, report=None):
    """The run directory whose results a command reads, checked (Run.check); a run not yet ended
    is said in one line, on standard error unless `report` is given."""
    import sys
    run = Run(directory)
    state = run.check()
    if state.note:
        (report or (lambda text: print(text, file=sys.stderr)))(state.note)
    return run
