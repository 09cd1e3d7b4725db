"""Writes the input files of a torvel run directory in the layouts the reader reads: rmsinp,
seq.stru, init.dat, ssdis.dat and in.dd, the residue map residues.tsv, plus the copy of the shipped
tables. The counterpart of reader.py: every fixed-column and free-form layout that the toolkit
writes is here."""

import os
import re
import shutil
import tempfile

from torvel_kit.reader import NO_ICODE, RESIDUE_MAP_COLUMNS, RunFileError, free_values

# The bundled example whose tables and in.dd are the shipped tables and the tuned defaults: new run
# directories take their copies from here, so a change of the example's files reaches them.
DEFAULTS_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                            "examples", "villin")

# The knowledge-based tables every run reads, by file name.
TABLE_FILES = ("contact.comm", "profile3.comm", "quasi3.comm", "sidechain.comm", "r13.comm",
               "r14.comm", "r14h.comm", "r14e.comm", "r15.comm", "r15h.comm", "r15e.comm")

# Number of values in each of the twenty in.dd records.
IN_DD_COUNTS = (1, 5, 9, 7, 4, 3, 4, 6, 6, 4, 2, 5, 3, 3, 1, 2, 2, 1, 4, 1)

# Secondary-structure codes of seq.stru.
COIL, HELIX, STRAND = 1, 2, 4
SS_CODE = {"H": HELIX, "E": STRAND, "C": COIL}


def rmsinp_text(length, target):
    return (f"{1:5d}{length:5d}                            ! residue range of the structure (not read)\n"
            f"{length:5d}                                 ! chain length L\n"
            f"{target[:10]:<38s}! target name\n")


def seq_stru_text(names, blocks):
    """names: L three-letter names; blocks: one H/E/C string of length L per block (block 1: the
    sequence's own secondary structure; block K: that of template K)."""
    out = []
    for k, ss in enumerate(blocks, start=1):
        head = "   block: residue, name, secondary structure (2 helix, 4 strand, 1 coil)" if k == 1 else \
            "   secondary structure of template"
        out.append(f"{k:5d}{head}\n")
        out += [f"{i:5d}   {n:3s}{SS_CODE[s]:5d}\n" for i, (n, s) in enumerate(zip(names, ss), start=1)]
    return "".join(out)


def _coord(v, what):
    s = f"{v:8.3f}"
    if len(s) > 8:
        raise RunFileError(what, 0, f"coordinates within the 8 columns of init.dat, found {v:.3f}")
    return s


def init_dat_text(names, structures, template_mode=False):
    """structures: one (residue numbers 1..L, coordinates in Angstrom, RMSD) triple per structure;
    each becomes a header, its C-alpha records and a TER line."""
    out = [f"{len(structures):5d}                                 ! number of structures\n"]
    for s, (numbers, xyz, rmsd) in enumerate(structures, start=1):
        out.append(f"{len(numbers):5d} {rmsd:8.3f}{s:5d}\n")
        for k, (r, p) in enumerate(zip(numbers, xyz), start=1):
            out.append(f"ATOM  {k:5d}  CA  {names[r - 1]:3s} A{r:4d}    "
                       f"{_coord(p[0], 'init.dat')}{_coord(p[1], 'init.dat')}{_coord(p[2], 'init.dat')}\n")
        out.append("TER\n")
    return "".join(out)


def ssdis_text(blocks):
    """blocks: one list of residue pairs (i, j) per template index, block 1 first."""
    out = []
    for k, pairs in enumerate(blocks, start=1):
        out.append(f"{len(pairs):5d}{k:5d}   pairs, template index\n")
        out += [f"{i:5d}{j:5d}\n" for i, j in pairs]
    return "".join(out)


def residue_map_text(rmap):
    """residues.tsv: two comment lines, the header, one row per run residue (see reader.ResidueMap)."""
    out = ["# run residue -> the input's chain, residue number, insertion code (. for none) and name\n",
           "# source: input (the input has the residue) or filled (placed by the run, numbered where the "
           "input leaves room)\n",
           "\t".join(RESIDUE_MAP_COLUMNS) + "\n"]
    for i in range(len(rmap)):
        out.append(f"{i + 1}\t{rmap.chain[i]}\t{rmap.number[i]}\t{rmap.icode[i] or NO_ICODE}\t{rmap.name[i]}\t"
                   f"{'filled' if rmap.filled[i] else 'input'}\n")
    return "".join(out)


def default_in_dd():
    """The twenty records of the tuned in.dd, each as (values, comment) with the values as written."""
    path = os.path.join(DEFAULTS_DIR, "in.dd")
    with open(path) as f:
        lines = f.read().splitlines()
    records, i = [], 0
    for n, count in enumerate(IN_DD_COUNTS, start=1):
        start = i
        values, i = free_values([ln.split("!")[0] for ln in lines], i, count, path, f"record {n}")
        comment = " ".join(ln.split("!", 1)[1].strip() for ln in lines[start:i] if "!" in ln)
        records.append((values, comment))
    return records


def in_dd_text(changes=None):
    """The tuned in.dd with some records replaced (record number -> (values, comment)), one record
    per line with its comment."""
    records = default_in_dd()
    for n, rec in (changes or {}).items():
        records[n - 1] = rec
    out = []
    for values, comment in records:
        text = " ".join(str(v) for v in values)
        out.append(f"{text:<37s} ! {comment}\n" if comment else f"{text}\n")
    return "".join(out)


def table_files():
    """(name, source path) of each shipped table."""
    return [(name, os.path.join(DEFAULTS_DIR, name)) for name in TABLE_FILES]


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def write_run_dir(out_dir, texts, force=False):
    """Writes the named texts and copies the shipped tables into out_dir. Without force, refuses
    (before writing anything) when any of these files already exists. Every file is written in
    full to a temporary file beside its place first and only then renamed into place, so a failed
    write leaves the directory's files as they were."""
    names = list(texts) + list(TABLE_FILES)
    if not force:
        present = [n for n in names if os.path.exists(os.path.join(out_dir, n))]
        if present:
            raise RunFileError(out_dir, 0, "a directory without run files (found " + ", ".join(present) +
                               "; --force overwrites them)")
    for name, src in table_files():
        if not os.path.isfile(src):
            raise RunFileError(src, 0, "the shipped table")
    os.makedirs(out_dir, exist_ok=True)
    staged = []
    try:
        for name in names:
            fd, tmp = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=out_dir)
            staged.append((tmp, os.path.join(out_dir, name)))
            with os.fdopen(fd, "w") as f:
                if name in texts:
                    f.write(texts[name])
                else:
                    with open(os.path.join(DEFAULTS_DIR, name)) as src:
                        shutil.copyfileobj(src, f)
                f.flush()
                os.fsync(f.fileno())
            os.chmod(tmp, 0o666 & ~_umask())
        for tmp, dest in staged:
            os.replace(tmp, dest)
        staged = []
    finally:
        for tmp, _ in staged:
            if os.path.exists(tmp):
                os.remove(tmp)
    return names


# ----------------------------------------------------------------------------------------------
# Changing values of an existing in.dd

_TOKEN = re.compile(r"[^ ,\t\r]+")


def in_dd_value_spans(lines, path="in.dd"):
    """Where each value of the twenty in.dd records sits: one list per record of (line index,
    start, end) character spans, found by the same free-form reads as torvel's (values separated
    by blanks or commas, a short line continued on the next, the rest of the last line ignored)."""
    spans, i = [], 0
    for n, count in enumerate(IN_DD_COUNTS, start=1):
        record = []
        while len(record) < count:
            if i >= len(lines):
                raise RunFileError(path, i, f"{count} values (record {n}), found {len(record)} before the end")
            record += [(i, m.start(), m.end()) for m in _TOKEN.finditer(lines[i])][:count - len(record)]
            i += 1
        spans.append(record)
    return spans


def rewrite_in_dd(text, changes, path="in.dd"):
    """in.dd text with some values replaced in place: changes maps (record, value position), both
    counted from 1, to the new value's text. Everything else (other values, spacing, comments) is
    kept as it was."""
    lines = text.split("\n")
    spans = in_dd_value_spans(lines, path)
    by_line = {}
    for (record, position), value in changes.items():
        line, start, end = spans[record - 1][position - 1]
        by_line.setdefault(line, []).append((start, end, str(value)))
    for line, edits in by_line.items():
        s = lines[line]
        # right to left, so earlier spans keep their positions
        for start, end, value in sorted(edits, reverse=True):
            s = s[:start] + value + s[end:]
        lines[line] = s
    return "\n".join(lines)
