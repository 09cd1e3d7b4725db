"""Reading the structure set (data/structures.tsv.xz), its chains' classes and the 3-mer rule.

The 3-mer rule is the one make_tables --from-structures holds chains out by (tools/structures.cpp,
held_out): a chain is a neighbour of a held chain when it has at least 30 % of the held chain's
distinct sequence 3-mers.
"""
import lzma

SHARED_FRACTION = 0.3
TYPES = ["GLY", "ALA", "SER", "CYS", "VAL", "THR", "ILE", "PRO", "MET", "ASP",
         "ASN", "LEU", "LYS", "GLU", "GLN", "ARG", "HIS", "PHE", "TYR", "TRP"]
ONE_LETTER = "GASCVTIPMDNLKEQRHFYW"


class Chain:
    """One chain of the set: id, residue names, DSSP letters, breaks and alpha carbons."""

    def __init__(self, cid):
        self.id = cid
        self.names = []
        self.dssp = []
        self.breaks = 0
        self.ca = []

    def __len__(self):
        return len(self.names)

    def helix(self):
        return sum(d in "HI" for d in self.dssp) / len(self)

    def strand(self):
        return sum(d == "E" for d in self.dssp) / len(self)

    def kind(self):
        """all-alpha 'a', all-beta 'b', mixed 'ab', or 'other' (little regular structure)."""
        h, e = self.helix(), self.strand()
        if h >= 0.4 and e < 0.05:
            return "a"
        if e >= 0.3 and h < 0.05:
            return "b"
        if h >= 0.15 and e >= 0.15:
            return "ab"
        return "other"

    def clean(self):
        """No chain break and every residue with a DSSP code."""
        return self.breaks == 0 and "?" not in self.dssp

    def kmers(self):
        t = [TYPES.index(n) for n in self.names]
        return {(t[i] * 20 + t[i + 1]) * 20 + t[i + 2] for i in range(len(t) - 2)}


def read_set(path):
    """Chains of a set file in the format of data/README.md (.xz read through lzma)."""
    chains = []
    opener = lzma.open if path.endswith(".xz") else open
    with opener(path, "rt") as f:
        cur = None
        for line in f:
            if not line.strip():
                continue
            w = line.split()
            if line.startswith("#"):
                cur = Chain(w[1] + "_" + w[2])
                chains.append(cur)
                continue
            cur.names.append(w[2])
            cur.dssp.append(w[3])
            cur.breaks += int(w[4])
            cur.ca.append((float(w[8]), float(w[9]), float(w[10])))
    return chains


def kmers_of_sequence(letters):
    t = [ONE_LETTER.index(c) for c in letters]
    return {(t[i] * 20 + t[i + 1]) * 20 + t[i + 2] for i in range(len(t) - 2)}


def neighbour(held_kmers, kmers):
    """Whether a chain with `kmers` shares at least 30 % of a held chain's distinct 3-mers."""
    if not held_kmers:
        return False
    return len(held_kmers & kmers) >= SHARED_FRACTION * len(held_kmers)


def read_roles(path):
    """Chain ids and roles of a list file: first word the id, second the role; '#' lines skipped."""
    roles = {}
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            w = line.split()
            roles[w[0]] = w[1] if len(w) > 1 else ""
    return roles


def write_subset(path, out, ids):
    """Copies the chains `ids` of a set file (in the set's order) into the set file `out`: reading
    a few chains is then quick for make_tables --target."""
    want = set(ids)
    opener = lzma.open if path.endswith(".xz") else open
    found = set()
    keep = False
    with opener(path, "rt") as f, open(out + ".tmp", "w") as g:
        for line in f:
            if line.startswith("#"):
                w = line.split()
                cid = w[1] + "_" + w[2]
                keep = cid in want
                if keep:
                    found.add(cid)
            if keep:
                g.write(line)
    missing = want - found
    if missing:
        raise ValueError("%s: no chain %s" % (path, ", ".join(sorted(missing))))
    import os
    os.replace(out + ".tmp", out)
