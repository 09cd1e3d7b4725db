"""torvel-kit metrics: one row per frame of every written slot (in template mode: per decoy of every
template) with cycle, slot (template), temperature, energy, radius of gyration and end-to-end
distance, and with a reference structure the CA-RMSD, TM-score and GDT-TS to it over the residues
matched by sequence."""

import sys

import numpy as np

from torvel_kit.geometry import end_to_end, radius_of_gyration, rmsd, tm_gdt
from torvel_kit.reader import read_results, trajectory_file
from torvel_kit.structure import load_reference

COLUMNS = ("file", "slot", "cycle", "temperature", "energy", "rg", "end_to_end", "rmsd", "tm", "gdt_ts")
# template mode: the decoys of each template, by template index (they have no slot or temperature)
TEMPLATE_COLUMNS = ("file", "template", "cycle", "energy", "rg", "end_to_end", "rmsd", "tm", "gdt_ts")


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="directory of a torvel run")
    p.add_argument("--reference", metavar="FILE", help="reference structure: a PDB or mmCIF file "
                   "(residues matched to the run's by sequence), or init.dat for its first structure")
    p.add_argument("-o", "--output", metavar="FILE", help="write the table here (default: standard output)")
    p.add_argument("--search", choices=("full", "fast"), default="full",
                   help="TM-score/GDT-TS search: 'full' (default) starts from every fragment of n, n/2, "
                   "n/4 ... 4 paired residues, as the field's TM-score program does; 'fast' from every "
                   "n/8-th start of fragments of at least n/4 residues, several times quicker, and a "
                   "lower bound that can fall short by a few hundredths for dissimilar frames")


def search_options(kind, n):
    return {"stride": 1} if kind == "full" else {"stride": max(1, n // 8), "shortest": n // 4}


def compute(run, reference=None, search="full"):
    """The metrics of every frame of every written slot (template mode: every kept decoy), as a
    dict of column arrays."""
    fr = run.frames()
    xyz = fr["xyz"]
    if run.template_mode:
        files = [f"trajs{k}" for k in fr["template"]]
    else:
        files = [trajectory_file(run.params, s) for s in fr["slot"]]
    out = {
        "file": np.array(files, dtype=object), "template": fr["template"],
        "slot": fr["slot"], "cycle": fr["cycle"], "temperature": fr["temperature"],
        "energy": fr["energy"], "rg": radius_of_gyration(xyz), "end_to_end": end_to_end(xyz),
        "index": fr["index"],
    }
    F = len(xyz)
    if reference is not None and reference.matched >= 3:
        model = xyz[:, reference.run_index]
        out["rmsd"] = rmsd(model, reference.xyz)
        out["tm"], out["gdt_ts"] = tm_gdt(model, reference.xyz, reference.n_residues,
                                          **search_options(search, reference.matched))
    else:
        out["rmsd"] = out["tm"] = out["gdt_ts"] = np.full(F, np.nan)
    return out


def _cell(v):
    if isinstance(v, (float, np.floating)):
        return "" if np.isnan(v) else f"{v:.4f}"
    return str(v)


def write_table(m, f, columns=COLUMNS):
    f.write("\t".join(columns) + "\n")
    cols = [m[c] for c in columns]
    for row in zip(*cols):
        f.write("\t".join(_cell(v) for v in row) + "\n")


def read_table(path):
    """Reads a metrics table back into column arrays (empty cells: NaN)."""
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [ln.rstrip("\n").split("\t") for ln in f if ln.strip()]
    out = {}
    for k, name in enumerate(header):
        vals = [r[k] for r in rows]
        if name in ("file", "task"):       # task: the campaign table of torvel-kit fold
            out[name] = np.array(vals, dtype=object)
        elif name in ("slot", "template", "cycle"):
            out[name] = np.array([int(v) for v in vals], dtype=int)
        else:
            out[name] = np.array([float(v) if v else np.nan for v in vals])
    return out


def run(args):
    r = read_results(args.run_dir)
    ref = load_reference(args.reference, r)
    note = sys.stdout if args.output else sys.stderr
    if ref is not None:
        print(f"reference {ref.source}: {ref.matched} residues matched of the run's {r.length} and the "
              f"reference's {ref.n_residues} (identity {100 * ref.identity:.0f}%, by {ref.matched_by})", file=note)
        if ref.matched < 3:
            print("fewer than 3 matched residues: no RMSD, TM-score or GDT-TS", file=note)
    m = compute(r, ref, args.search)
    columns = TEMPLATE_COLUMNS if r.template_mode else COLUMNS
    what = (f"decoys of templates {', '.join(map(str, r.templates))}" if r.template_mode
            else f"frames of slots {', '.join(map(str, r.written_slots))}")
    if args.output:
        with open(args.output, "w") as f:
            write_table(m, f, columns)
        print(f"{args.output}: {len(m['slot'])} {what}", file=note)
    else:
        write_table(m, sys.stdout, columns)
    return 0
