#!/usr/bin/python3
"""How close the aligned part of a template comes to the target, by the alignment prepare makes:
for target/template pairs of the repository's set, the template chain is written as
`torvel-kit templates --write` writes it and read as `prepare --template` reads it, aligned to the
target's sequence by the old scoring (match 2, mismatch -1, linear gaps of 2, end gaps counted)
and by prepare's aligner (BLOSUM62, affine gaps, free end gaps), and the template's aligned
C-alpha atoms, numbered as the target residues they pair with, are scored against the target's
own structure with Debian's TMscore (normalised by the target's length).

Not part of the test run. Debian's python3 with numpy and gemmi, and TMscore (tm-align):
    /usr/bin/python3 bench/template_align.py                   # the pairs below, a Markdown table
    /usr/bin/python3 bench/template_align.py 1huu_A:5fbm_A ... # other pairs TARGET:TEMPLATE"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "kit"))

import numpy as np  # noqa: E402

from torvel_kit import align, prepare, templates  # noqa: E402
from torvel_kit.reader import ONE_LETTER  # noqa: E402
from torvel_kit.structure import align_sequences  # noqa: E402

# Target:template. The first three: the held-out chains of data/holdout.txt that have a homologue
# in the set (1iib_A, 2cxc_A and 1ail_A have none that the search finds). The others: pairs found
# by scanning the set's chains (in file order, the first 1 000 or so) against the whole set,
# keeping pairs of 60-250 residues, 20-50 % identity over at least 80 % of the target and a score
# at least 7 spreads above what chains of the template's length score, and taking in each 5 %
# band of identity the first two whose chains appear in no other pair.
PAIRS = [
    "1huu_A:5fbm_A", "1huu_A:4n1v_A", "1kh0_A:1hz6_A",
    "1jfl_A:5ell_A", "1r26_A:3hhv_A", "1nxo_A:2gkg_A", "1thx_A:6ckp_A", "1dun_A:1q5u_X", "1f94_A:4lft_A",
    "1geq_A:2ekc_A", "1jyr_A:2ci9_A", "1e6i_A:3qzs_A", "1k8u_A:3nso_A", "1akz_A:3wdf_A", "1eyh_A:5loz_A",
]


def set_rows():
    """The residue lines of every chain of the set, by chain id."""
    return dict(templates._set_chains(templates.DEFAULT_SET))


def ca_of(rows):
    """Residue names and C-alpha coordinates of a chain's residue lines."""
    names = [line.split()[2] for _, line in rows]
    return names, np.array([[float(v) for v in line.split()[8:11]] for _, line in rows])


def ca_pdb(path, names, xyz, numbers):
    with open(path, "w") as f:
        for k, (n, p, num) in enumerate(zip(names, xyz, numbers), start=1):
            f.write(f"ATOM  {k:5d}  CA  {n:3s} A{num:4d}    {p[0]:8.3f}{p[1]:8.3f}{p[2]:8.3f}"
                    "  1.00  0.00           C\n")
        f.write("END\n")


def tm_score(model, native):
    out = subprocess.run(["TMscore", model, native], capture_output=True, text=True).stdout
    m = re.search(r"TM-score\s*=\s*([0-9.]+)", out)
    return float(m.group(1)) if m else 0.0


def structural_tm(rows, native_pdb, tmp):
    """TM-align's TM-score of a set chain against the target's structure (normalised by the
    target's length): above about 0.5 the two share a fold."""
    path = os.path.join(tmp, "hit.pdb")
    names, xyz = ca_of(rows)
    ca_pdb(path, names, xyz, range(1, len(names) + 1))
    out = subprocess.run(["TMalign", path, native_pdb], capture_output=True, text=True).stdout
    m = re.search(r"TM-score=\s*([0-9.]+) \(if normalized by length of Chain_2", out)
    return float(m.group(1)) if m else 0.0


def measure(target_id, template_id, rows, library, tmp):
    names, native = ca_of(rows[target_id])
    target = "".join(ONE_LETTER[n] for n in names)
    native_pdb = os.path.join(tmp, "native.pdb")
    ca_pdb(native_pdb, names, native, range(1, len(names) + 1))
    tpl = os.path.join(tmp, "template.pdb")
    if os.path.exists(tpl):
        os.unlink(tpl)
    templates.write_template(None, template_id, tpl)
    c = prepare.read_chain(tpl, None, prepare.Problems(), use_seqres=False)
    with_x = "".join(ONE_LETTER[n] if label is not None else "X" for n, label in zip(c.names, c.labels))
    found = {
        "old": align_sequences(list(target), list(c.sequence)),
        "new": align.align(target, with_x).pairs,
    }
    row = {"target": target_id, "template": template_id, "L": len(target)}
    hits, _ = templates.search(target, library, top=10)
    ids = [h.id for h in hits]
    row["rank"] = ids.index(template_id) + 1 if template_id in ids else None
    row["first"] = [(h.id, structural_tm(rows[h.id], native_pdb, tmp)) for h in hits[:3]]
    for key, pairs in found.items():
        pairs = [(i, j) for i, j in pairs if not np.isnan(c.ca[j]).any()]
        model = os.path.join(tmp, f"{key}.pdb")
        ca_pdb(model, [names[i] for i, _ in pairs], [c.ca[j] for _, j in pairs], [i + 1 for i, _ in pairs])
        row[f"tm_{key}"] = tm_score(model, native_pdb) if len(pairs) >= 5 else 0.0
        row[f"cov_{key}"] = len(pairs) / len(target)
        row[f"id_{key}"] = sum(target[i] == with_x[j] for i, j in pairs) / max(1, len(pairs))
    return row


def main(argv):
    pairs = [p.split(":") for p in (argv or PAIRS)]
    rows = set_rows()
    missing = {x for p in pairs for x in p} - set(rows)
    if missing:
        sys.exit(f"template_align: not in the set: {' '.join(sorted(missing))}")
    library = templates.load_library(None, lambda text: print(text, file=sys.stderr))
    print("| target | template | L | identity | coverage old / new | template TM old | template TM new | "
          "rank in the search | first three hits (TM-align to the target) |")
    print("|---|---|---|---|---|---|---|---|---|")
    results = []
    with tempfile.TemporaryDirectory(prefix="template-align") as tmp:
        for t, p in pairs:
            r = measure(t, p, rows, library, tmp)
            results.append(r)
            print(f"| {t} | {p} | {r['L']} | {100 * r['id_new']:.0f} % | {100 * r['cov_old']:.0f} / "
                  f"{100 * r['cov_new']:.0f} % | {r['tm_old']:.3f} | {r['tm_new']:.3f} | "
                  f"{r['rank'] or 'not in the first 10'} | "
                  f"{', '.join(f'{i} ({tm:.2f})' for i, tm in r['first'])} |", flush=True)
    old = np.mean([r["tm_old"] for r in results])
    new = np.mean([r["tm_new"] for r in results])
    worse = [f"{r['target']}:{r['template']}" for r in results if r["tm_new"] < r["tm_old"]]
    print(f"| mean | | | | | {old:.3f} | {new:.3f} | | |")
    print(f"\nnew below old: {' '.join(worse) if worse else 'none'}")


if __name__ == "__main__":
    main(sys.argv[1:])
