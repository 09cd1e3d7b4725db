"""torvel-kit templates: a ranked list of templates for a target sequence from a structure library
(the repository's set, data/structures.tsv.xz, or a folder of PDB/mmCIF files), and the command
line that prepares a template run from the best of them; --write extracts a library chain as a
PDB file.

The query is aligned with every chain of the library (affine gaps, free end gaps; torvel_kit.align),
the chains whose score stands out for their length are aligned again with shuffled copies of
themselves, and each is ranked by the z-score of its score among those of its shuffles, with the
E-value that follows from an extreme-value fit to them."""

import hashlib
import json
import math
import os
import shlex
import sys
import tempfile
import zlib

import numpy as np

from torvel_kit import align, atomic
from torvel_kit.reader import ONE_LETTER, RESIDUE_NAMES, RunFileError

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_SET = os.path.join(REPO, "data", "structures.tsv.xz")

# Shuffled copies each candidate is aligned with; their scores give the candidate's z-score.
SHUFFLES = 100
# Candidates examined with shuffles: this many of the chains whose score stands out most for
# their length (or as many as the listed hits need, three times over).
CANDIDATES = 60
# Seed of the shuffles, mixed with each chain's sequence: the same chain always gets the same
# shuffles, whatever else is in the library, so the output is the same on every run.
SHUFFLE_SEED = 20240611
# A chain is the query itself when every aligned pair is identical and the alignment covers this
# much of the shorter sequence.
SELF_COVERAGE = 0.9
# Shortest chain of a structure file that is indexed (a template shorter than this places little).
MIN_CHAIN = 10
STRUCTURE_SUFFIXES = (".pdb", ".ent", ".cif", ".mmcif", ".pdb.gz", ".ent.gz", ".cif.gz", ".mmcif.gz")
# Version of the index layout kept in the cache; another version is indexed afresh.
INDEX_VERSION = 2


def add_arguments(p):
    p.add_argument("--fasta", metavar="FILE", help="the query sequence (first record of a FASTA file)")
    p.add_argument("--library", metavar="DIR|FILE",
                   help="a folder of PDB/mmCIF files (searched recursively; indexed once into a cache) or a "
                        "structure set in the format of data/structures.tsv.xz (default: that set)")
    p.add_argument("--top", type=int, default=10, metavar="N", help="hits to list (default 10)")
    p.add_argument("--pick", type=int, default=3, metavar="K",
                   help="templates in the printed prepare command: the first K listed hits with an E-value "
                        "below --evalue (default 3)")
    p.add_argument("--evalue", type=float, default=0.001, metavar="E",
                   help="largest E-value of a hit the printed command takes (default 0.001)")
    p.add_argument("--keep-self", action="store_true",
                   help="keep chains of the query's own sequence (left out by default)")
    p.add_argument("--write", nargs=2, action="append", default=[], metavar=("ID", "OUT.pdb"),
                   help="write library chain ID (as listed) as a PDB or mmCIF file; repeatable")


# ----------------------------------------------------------------------------------------------
# The index of a library: chain identifiers and sequences


class Library:
    """The chains of a library: ids (as listed and as --write takes them), one-letter sequences,
    and the sequences as one code array with offsets (chain k is codes[offsets[k]:offsets[k+1]])."""

    def __init__(self, source, kind, ids, sequences):
        self.source = source
        self.kind = kind            # "set" or "folder"
        self.ids = list(ids)
        self.sequences = list(sequences)
        self.codes = align.encode("".join(self.sequences))
        self.offsets = np.concatenate([[0], np.cumsum([len(s) for s in self.sequences])]).astype(np.int64)

    def __len__(self):
        return len(self.ids)


def cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "torvel-kit")


def _cache_path(source, kind):
    key = hashlib.sha1(os.path.abspath(source).encode()).hexdigest()[:16]
    return os.path.join(cache_dir(), f"{kind}-{key}.json")


def _read_cache(path):
    try:
        with open(path) as f:
            data = json.load(f)
        return data if data.get("version") == INDEX_VERSION else None
    except (OSError, ValueError):
        return None


def _write_cache(path, data, warn):
    """The index, written whole (a temporary file renamed); a cache that cannot be written only
    costs the next search the indexing again."""
    try:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        atomic.write_text(path, json.dumps(data))
    except OSError as e:
        warn(f"{path}: the library index is not kept ({e.strerror or e}); the next search indexes again")


def _stamp(path):
    st = os.stat(path)
    return [st.st_size, st.st_mtime_ns]


def _set_chains(path):
    """Yields (id, residue lines) of every chain of a set file in the format of
    data/structures.tsv.xz, id '<pdb id>_<chain id>'."""
    import lzma
    opener = lzma.open if path.endswith(".xz") else open
    try:
        with opener(path, "rt") as f:
            cid, rows, n = None, [], 0
            for n, line in enumerate(f, start=1):
                if line.startswith("#"):
                    if cid is not None:
                        yield cid, rows
                    head = line.split()
                    if len(head) < 3:
                        raise RunFileError(path, n, "a chain header '# <pdb id> <chain id> <residues>'")
                    cid, rows = f"{head[1]}_{head[2]}", []
                elif line.strip():
                    if cid is None:
                        raise RunFileError(path, n, "a chain header before the residue lines")
                    rows.append((n, line))
            if cid is not None:
                yield cid, rows
    except (OSError, EOFError, lzma.LZMAError) as e:
        raise RunFileError(path, 0, f"a readable structure set ({e})") from None


def _set_sequence(path, rows):
    seq = []
    for n, line in rows:
        f = line.split(None, 3)
        if len(f) < 3 or f[2] not in ONE_LETTER:
            raise RunFileError(path, n, "a residue line: index, residue number, residue name, ...")
        seq.append(ONE_LETTER[f[2]])
    return "".join(seq)


def load_set(path, warn):
    """The chains of a set file, from the cache when the file is unchanged."""
    if not os.path.isfile(path):
        raise RunFileError(path, 0, "a structure set file or a folder of structure files (missing)")
    cache = _cache_path(path, "set")
    stamp = _stamp(path)
    data = _read_cache(cache)
    if data is None or data.get("stamp") != stamp:
        ids, seqs = [], []
        for cid, rows in _set_chains(path):
            ids.append(cid)
            seqs.append(_set_sequence(path, rows))
        if not ids:
            raise RunFileError(path, 0, "a structure set with at least one chain")
        data = {"version": INDEX_VERSION, "stamp": stamp, "ids": ids, "sequences": seqs}
        _write_cache(cache, data, warn)
    return Library(path, "set", data["ids"], data["sequences"])


def _structure_files(folder):
    out = []
    for root, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if name.lower().endswith(STRUCTURE_SUFFIXES) and not name.startswith("."):
                out.append(os.path.relpath(os.path.join(root, name), folder))
    return out


def _protein_chains(path):
    """[chain name, one-letter sequence of its residues with a C-alpha atom, whether it is the chain
    prepare reads from the file (its first protein chain)] of every protein chain of MIN_CHAIN or
    more such residues in a structure file's first model, read as prepare reads it (modified
    residues as their parent, of alternate locations the first)."""
    from torvel_kit.reader import MODIFIED
    from torvel_kit.structure import _is_protein, read_structure_file
    st = read_structure_file(path)
    st.remove_alternative_conformations()
    first = next((c.name for c in st[0] if _is_protein(c)), None)
    out = []
    for chain in st[0]:
        seq = []
        for res in chain:
            name = MODIFIED.get(res.name, res.name)
            if name in RESIDUE_NAMES and any(a.name == "CA" for a in res):
                seq.append(ONE_LETTER[name])
        if len(seq) >= MIN_CHAIN:
            out.append([chain.name, "".join(seq), chain.name == first])
    return out


def load_folder(folder, warn):
    """The protein chains of every structure file under folder. The index is kept in the cache
    with each file's size and modification time; a file added, changed or removed is indexed
    again on the next search, the others are taken from the cache."""
    cache = _cache_path(folder, "folder")
    data = _read_cache(cache) or {}
    known = data.get("files", {})
    files, changed = {}, False
    for rel in _structure_files(folder):
        path = os.path.join(folder, rel)
        stamp = _stamp(path)
        entry = known.get(rel)
        if entry is None or entry["stamp"] != stamp:
            changed = True
            try:
                entry = {"stamp": stamp, "chains": _protein_chains(path)}
            except RunFileError as e:
                warn(f"{e}: left out of the library")
                entry = {"stamp": stamp, "chains": [], "unreadable": True}
        elif entry.get("unreadable"):
            warn(f"{path}: not a structure file that reads (indexed earlier): left out of the library")
        files[rel] = entry
    changed = changed or set(files) != set(known)
    if changed:
        _write_cache(cache, {"version": INDEX_VERSION, "files": files}, warn)
    ids, seqs = [], []
    for rel, entry in files.items():
        for chain, seq, read_by_prepare in entry["chains"]:
            # The chain prepare reads from the file goes by the file's name; any other is named.
            ids.append(rel if read_by_prepare else f"{rel}#{chain}")
            seqs.append(seq)
    if not ids:
        raise RunFileError(folder, 0, f"a folder with structure files ({', '.join(STRUCTURE_SUFFIXES[:4])}, "
                                      f"...) holding protein chains of {MIN_CHAIN} or more residues")
    return Library(folder, "folder", ids, seqs)


def load_library(source, warn):
    source = source or DEFAULT_SET
    if os.path.isdir(source):
        return load_folder(source, warn)
    return load_set(source, warn)


# ----------------------------------------------------------------------------------------------
# The search


class Hit:
    def __init__(self, index, template_id, length, alignment, z, evalue):
        self.index = index
        self.id = template_id
        self.length = length
        self.alignment = alignment
        self.z = z
        self.evalue = evalue


def shuffled(seq_codes, count, seed):
    """count shuffles of a chain's residues (its composition kept), from a stream seeded by the
    chain's own sequence."""
    rng = np.random.default_rng([seed, zlib.crc32(seq_codes.tobytes())])
    order = np.argsort(rng.random((count, len(seq_codes))), axis=1, kind="stable")
    return seq_codes[order].ravel()


def evalue_of(z, chains):
    """E-value of a z-score among `chains` chains: the scores of shuffles follow an extreme-value
    distribution, fitted by its mean and spread (lambda = pi / (sd sqrt 6)), under which
    P(score >= s) = 1 - exp(-exp(-(pi z / sqrt 6 + Euler's gamma)))."""
    x = math.pi * z / math.sqrt(6.0) + 0.5772156649015329
    if x < -30:                       # far below the shuffles' scores: certain
        return float(chains)
    p = -math.expm1(-math.exp(-x)) if x < 700 else math.exp(-x)
    return p * chains


def length_corrected(scores, lengths):
    """How far each score stands above what chains of its length score: the residual of a
    straight-line fit of score on ln(length), in units of the residuals' spread."""
    ok = lengths > 0
    x = np.log(np.maximum(lengths, 1).astype(float))
    y = scores.astype(float)
    if ok.sum() < 3 or np.ptp(x[ok]) == 0:
        return y - y[ok].mean() if ok.any() else y
    b, a = np.polyfit(x[ok], y[ok], 1)
    r = y - (a + b * x)
    sd = r[ok].std()
    return r / sd if sd > 0 else r


def search(query, lib, top=10, keep_self=False, shuffles=SHUFFLES, engine="auto"):
    """The `top` best templates for query (one-letter) in lib, best first, and the ids left out as
    the query itself."""
    raw = align.scores(query, lib.codes, lib.offsets, engine=engine if engine != "python" else "numpy")
    lengths = np.diff(lib.offsets)
    order = np.argsort(-length_corrected(raw, lengths), kind="stable")
    want = max(CANDIDATES, 3 * top)
    # the raw best too: a long chain aligned over the whole query stands out by score alone
    by_score = np.argsort(-raw, kind="stable")[:want]
    candidates = list(dict.fromkeys(list(order[:want]) + list(by_score)))
    kept, left_out, aligned = [], [], {}
    for k in candidates:
        a = align.align(query, lib.sequences[k], engine=engine)
        aligned[k] = a
        shorter = min(len(query), len(lib.sequences[k]))
        if (not keep_self and a.pairs and a.identical == len(a.pairs)
                and len(a.pairs) >= SELF_COVERAGE * shorter):
            left_out.append(lib.ids[k])
        else:
            kept.append(k)
    # every kept candidate's shuffles in one library
    pieces = [shuffled(lib.codes[lib.offsets[k]:lib.offsets[k + 1]], shuffles, SHUFFLE_SEED) for k in kept]
    offs = [0]
    for k in kept:
        for _ in range(shuffles):
            offs.append(offs[-1] + int(lengths[k]))
    codes = np.concatenate(pieces) if pieces else np.zeros(0, dtype=np.uint8)
    shuffle_scores = align.scores(query, codes, np.array(offs, dtype=np.int64),
                                  engine=engine if engine != "python" else "numpy")
    hits = []
    for n, k in enumerate(kept):
        s = shuffle_scores[n * shuffles:(n + 1) * shuffles].astype(float)
        sd = s.std()
        z = (raw[k] - s.mean()) / sd if sd > 0 else 0.0
        hits.append(Hit(k, lib.ids[k], int(lengths[k]), aligned[k], float(z), evalue_of(float(z), len(lib))))
    hits.sort(key=lambda h: (-h.z, -h.alignment.score, h.id))
    return hits[:top], left_out


# ----------------------------------------------------------------------------------------------
# Writing a library chain


def _set_chain_structure(path, template_id):
    """A gemmi structure of one chain of a set file: its N, CA, C, O and CB atoms."""
    import gemmi
    for cid, rows in _set_chains(path):
        if cid != template_id:
            continue
        st = gemmi.Structure()
        st.name = template_id
        model = gemmi.Model("1")
        chain = gemmi.Chain(template_id.rsplit("_", 1)[1])
        for n, line in rows:
            f = line.split()
            if len(f) != 23:
                raise RunFileError(path, n, "a residue line of 23 fields (index, number, name, dssp, break, "
                                            "six atoms' x y z)")
            res = gemmi.Residue()
            res.name = f[2]
            num = f[1]
            icode = num[-1] if num[-1].isalpha() else " "
            res.seqid = gemmi.SeqId(int(num[:-1] if icode != " " else num), icode)
            res.het_flag = "A"
            for k, atom in enumerate(("N", "CA", "C", "O", "CB")):
                xyz = f[5 + 3 * k:8 + 3 * k]
                if xyz[0] == ".":
                    continue
                a = gemmi.Atom()
                a.name = atom
                a.element = gemmi.Element(atom[0])
                a.pos = gemmi.Position(*map(float, xyz))
                a.occ = 1.0
                res.add_atom(a)
            chain.add_residue(res)
        model.add_chain(chain)
        st.add_model(model)
        st.setup_entities()
        return st
    raise RunFileError(path, 0, f"a chain {template_id} (chains are named <pdb id>_<chain id>, as listed)")


def _folder_chain_structure(folder, template_id):
    """A gemmi structure of one chain of a library folder's file (id 'FILE' or 'FILE#CHAIN')."""
    from torvel_kit.structure import read_structure_file
    rel, _, chain_name = template_id.partition("#")
    path = os.path.join(folder, rel)
    st = read_structure_file(path)
    st.remove_alternative_conformations()
    names = [c.name for c in st[0]]
    if chain_name and chain_name not in names:
        raise RunFileError(path, 0, f"a chain {chain_name} (chains: {' '.join(names)})")
    for m in range(len(st) - 1, 0, -1):
        del st[m]
    if chain_name:
        for c in [c.name for c in st[0] if c.name != chain_name]:
            st[0].remove_chain(c)
    return st


def write_template(lib_source, template_id, out):
    """Writes one library chain to out (PDB, or mmCIF for .cif); an existing file of the same
    content is left as it is, a different one is refused."""
    source = lib_source or DEFAULT_SET
    if os.path.isdir(source):
        st = _folder_chain_structure(source, template_id)
    else:
        if not os.path.isfile(source):
            raise RunFileError(source, 0, "a structure set file or a folder of structure files (missing)")
        st = _set_chain_structure(source, template_id)
    d = os.path.dirname(os.path.abspath(out))
    fd, tmp = tempfile.mkstemp(prefix=".template-", dir=d)
    os.close(fd)
    try:
        if str(out).lower().endswith((".cif", ".mmcif")):
            st.make_mmcif_document().write_file(tmp)
        else:
            st.setup_entities()
            st.write_pdb(tmp)
        if os.path.exists(out):
            with open(tmp, "rb") as a, open(out, "rb") as b:
                same = a.read() == b.read()
            if not same:
                raise RunFileError(out, 0, "a new file name: the file exists with other content")
            os.unlink(tmp)
            return False
        os.replace(tmp, out)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise
    return True


# ----------------------------------------------------------------------------------------------
# The command


def _file_name(template_id):
    """The file name the printed command writes a library chain to."""
    rel, _, chain = template_id.partition("#")
    stem = os.path.basename(rel)
    for suffix in sorted(STRUCTURE_SUFFIXES, key=len, reverse=True):
        if stem.lower().endswith(suffix):
            stem = stem[:-len(suffix)]
            break
    return f"{stem}_{chain}.pdb" if chain else f"{stem}.pdb"


def prepare_command(fasta, lib, picked, library_arg):
    """The command lines that prepare a template run from the picked hits: a set chain or a
    file's other chain is written first with --write; a folder file's first chain is used as it
    is."""
    writes, templates = [], []
    for h in picked:
        if lib.kind == "folder" and "#" not in h.id:
            templates.append(os.path.join(lib.source, h.id))
        else:
            name, stem, k = _file_name(h.id), None, 1
            while name in templates:           # two hits of one file name in different folders
                stem = stem or name[:-len(".pdb")]
                k += 1
                name = f"{stem}-{k}.pdb"
            writes.append((h.id, name))
            templates.append(name)
    lines = []
    if writes:
        lib_opt = f" --library {shlex.quote(library_arg)}" if library_arg else ""
        lines.append("torvel-kit templates" + lib_opt + "".join(
            f" --write {shlex.quote(i)} {shlex.quote(n)}" for i, n in writes))
    lines.append(f"torvel-kit prepare --fasta {shlex.quote(fasta)}" +
                 "".join(f" --template {shlex.quote(t)}" for t in templates) + " run")
    return lines


def run(args):
    from torvel_kit.cli import UsageError
    from torvel_kit.prepare import Problems, read_fasta
    if bool(args.fasta) == bool(args.write):
        raise UsageError("give --fasta FILE (search) or --write ID OUT.pdb (extract a chain)")
    if args.top < 1 or args.pick < 0:
        raise UsageError("--top takes 1 or more, --pick 0 or more")

    def warn(text):
        print(f"torvel-kit templates: warning: {text}", file=sys.stderr)
    if args.write:
        for template_id, out in args.write:
            fresh = write_template(args.library, template_id, out)
            print(f"{out}: {template_id}" + ("" if fresh else " (already there, unchanged)"))
        return 0
    problems = Problems()
    name, names = read_fasta(args.fasta, problems)
    for w in problems.warnings:
        warn(w)
    query = "".join(ONE_LETTER[n] for n in names)
    lib = load_library(args.library, warn)
    hits, left_out = search(query, lib, args.top, args.keep_self)
    print(f"query {name}: {len(query)} residues; library {lib.source}: {len(lib)} chains")
    if left_out:
        print(f"left out as the query itself (every aligned residue identical): {' '.join(left_out)}; "
              "--keep-self keeps them")
    width = max([len("template")] + [len(h.id) for h in hits])
    print(f"{'rank':>4}  {'template':<{width}}  {'length':>6}  {'identity':>8}  {'coverage':>8}  "
          f"{'score':>5}  {'z':>6}  {'E-value':>8}")
    for r, h in enumerate(hits, start=1):
        a = h.alignment
        print(f"{r:4d}  {h.id:<{width}}  {h.length:6d}  {100 * a.identity:7.1f}%  {100 * a.coverage:7.1f}%  "
              f"{a.score:5d}  {h.z:6.1f}  {h.evalue:8.2g}")
    picked = [h for h in hits if h.evalue < args.evalue][:args.pick]
    if args.pick == 0:
        return 0
    if not picked:
        print(f"no hit has an E-value below {args.evalue:g}; the command below uses the first hit, "
              "a template of doubtful relation to the query")
        picked = hits[:1]
    ranks = ", ".join(str(hits.index(h) + 1) for h in picked)
    print(f"a template run from hit(s) {ranks}:")
    for line in prepare_command(args.fasta, lib, picked, args.library):
        print("  " + line)
    return 0
