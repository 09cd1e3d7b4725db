#!/usr/bin/python3
"""Chooses the chains of the energy fit: held-out test and validation chains (data/holdout.txt) and
the training chains (data/training.txt), from data/structures.tsv.xz.

Every chosen chain has 35-150 residues, no chain break and a DSSP code on every residue. The
chains already in a role keep it (the benchmark targets 1iib_A and 2cxc_A, the validation chains
1ail_A, 1huu_A and 1kh0_A). The others are taken in a fixed pseudo-random order (SHA-1 of the
chain id) by class (all-alpha, all-beta, mixed) and length band, and a chain is skipped when it is a
3-mer neighbour (30 % of the held chain's distinct sequence 3-mers, as make_tables holds chains
out) of a chain already held, in either direction; villin headpiece (the example, a test chain
outside the set) counts as held. Training chains are never neighbours of a held chain, so the
tables, counted without the held chains and their neighbours, still see them.

  tools/fit/lists.py [--set data/structures.tsv.xz] [--out data]
"""
import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import setdata  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VILLIN = "LSDEDFKAVFGMTRSAFANLPLWKQQHLKKEKGLF"
KEPT = {"1iib_A": "target", "2cxc_A": "target", "1ail_A": "validation", "1huu_A": "validation",
        "1kh0_A": "validation"}
# (class, lowest length, highest length, how many) of the chains added to each role.
TEST_PLAN = [("a", 35, 60, 2), ("a", 61, 100, 2), ("a", 101, 150, 1),
             ("b", 35, 60, 1), ("b", 61, 80, 2), ("b", 81, 150, 2),
             ("ab", 35, 80, 2), ("ab", 81, 150, 2)]
VALIDATION_PLAN = [("a", 35, 60, 1), ("b", 50, 90, 1), ("ab", 81, 110, 1)]
TRAINING_PLAN = [("a", 35, 60, 6), ("a", 61, 100, 7), ("a", 101, 130, 5),
                 ("b", 35, 60, 4), ("b", 61, 100, 6), ("b", 101, 130, 4),
                 ("ab", 35, 60, 4), ("ab", 61, 100, 12), ("ab", 101, 130, 8)]


def order(chain):
    return hashlib.sha1(chain.id.encode()).hexdigest()


def describe(c):
    return "%d residues, %d %% helix, %d %% strand" % (len(c), round(100 * c.helix()), round(100 * c.strand()))


def choose(chains):
    """{id: role} for the test ('target'), validation and training chains."""
    by_id = {c.id: c for c in chains}
    roles = dict(KEPT)
    held = [setdata.kmers_of_sequence(VILLIN)] + [by_id[i].kmers() for i in KEPT]
    candidates = sorted((c for c in chains if 35 <= len(c) <= 150 and c.clean() and c.id not in roles), key=order)
    kmers = {c.id: c.kmers() for c in candidates}

    def free(c, against):
        k = kmers[c.id]
        return not any(setdata.neighbour(h, k) or setdata.neighbour(k, h) for h in against)

    def take(plan, role, into):
        """Chains of each (kind, length band, count) of plan, in the fixed order, free of every
        held chain; their 3-mers go to `into`."""
        for kind, lo, hi, n in plan:
            got = 0
            for c in candidates:
                if got == n:
                    break
                if c.id in roles or c.kind() != kind or not lo <= len(c) <= hi or not free(c, held):
                    continue
                roles[c.id] = role
                into.append(kmers[c.id])
                got += 1

    # benchmark and validation chains are held out from each other and from training; training
    # chains need only be free of the held ones
    take(TEST_PLAN, "target", held)
    take(VALIDATION_PLAN, "validation", held)
    take(TRAINING_PLAN, "training", [])
    return roles


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--set", default=os.path.join(ROOT, "data", "structures.tsv.xz"))
    p.add_argument("--out", default=os.path.join(ROOT, "data"))
    args = p.parse_args()
    chains = setdata.read_set(args.set)
    by_id = {c.id: c for c in chains}
    roles = choose(chains)
    what = {"target": "benchmark test chain", "validation": "validation: every choice of the energy fit"}
    held = [i for i in roles if roles[i] != "training"]
    held.sort(key=lambda i: (roles[i] != "target", len(by_id[i]), i))
    with open(os.path.join(args.out, "holdout.txt"), "w") as f:
        f.write("# Chains of structures.tsv.xz kept out of the statistics of the shipped tables and out of the\n"
                "# energy fit, with every chain that shares 30 % or more of their sequence 3-mers (make_tables\n"
                "# --from-structures removes those). First word: chain id (<pdb id>_<chain id>); then its role:\n"
                "# target (held-out benchmark chain, bench/fold_bench.py) or validation (every choice of the\n"
                "# in.dd weights and table scales, tools/fit). Chosen by tools/fit/lists.py among the set's\n"
                "# chains of 35-150 residues without a chain break or an unassigned DSSP code.\n")
        for i in held:
            c = by_id[i]
            f.write("%-8s %-12s %s, %s, %s\n" % (i, roles[i], what[roles[i]], {"a": "all-alpha", "b": "all-beta",
                                                                               "ab": "alpha/beta"}.get(c.kind(), "mixed"),
                                                 describe(c)))
    train = sorted((i for i in roles if roles[i] == "training"), key=lambda i: (len(by_id[i]), i))
    with open(os.path.join(args.out, "training.txt"), "w") as f:
        f.write("# Training chains of the energy fit (tools/fit): their decoys and native ensembles set the in.dd\n"
                "# weights and the table scales. None shares 30 % or more of the sequence 3-mers of a chain of\n"
                "# holdout.txt or of villin headpiece, either way. Chosen by tools/fit/lists.py.\n")
        for i in train:
            c = by_id[i]
            f.write("%-8s training     %s, %s\n" % (i, {"a": "all-alpha", "b": "all-beta", "ab": "alpha/beta"}[c.kind()],
                                                     describe(c)))
    print("%d test, %d validation, %d training" % (sum(r == "target" for r in roles.values()),
                                                    sum(r == "validation" for r in roles.values()), len(train)))


if __name__ == "__main__":
    sys.exit(main())
