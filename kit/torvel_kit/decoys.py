"""torvel-kit decoys: one PDB file per frame, with the list file and norm.dat that skelvin reads,
and decoys.tsv naming each file's frame values (slot, cycle and energy of a slot's frame;
template, cycle of collection, energy, RMSD and bin of a template's decoy)."""

import os
import shutil

from torvel_kit import outdir, selection
from torvel_kit.norm import write_norm
from torvel_kit.reader import read_results
from torvel_kit.structure import decoy_numbering, load_reference, print_numbering, write_single_pdb

# The norm.dat shipped beside skelvin in the repository.
SHIPPED_NORM = os.path.join(os.path.dirname(__file__), "..", "..", "skelvin", "norm.dat")

# skelvin ends early (status 1) with fewer decoys than this
SKELVIN_FEWEST = 4

# decoys.tsv columns, by the kind of frames
COLUMNS = {"slot": ("slot", "cycle", "icycle", "temperature", "energy"),
           "template": ("template", "cycle", "energy", "rmsd", "bin")}


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="directory of a torvel run")
    p.add_argument("out_dir", metavar="OUT_DIR", help="directory for the decoy set (created)")
    selection.add_selection_arguments(p)
    p.add_argument("--reference", metavar="FILE", help="native structure (PDB/mmCIF, or init.dat): "
                   "written as native.pdb, numbered as the run, first in the list for skelvin's cutoff")
    outdir.add_force_argument(p, "decoys")


def _cell(v):
    return f"{v:g}" if isinstance(v, float) else str(v)


def run(args):
    r = read_results(args.run_dir)
    choice = selection.choose(r, args.slot, args.template, args.cycles, args.lowest)
    ref = load_reference(args.reference, r)
    traj, idx = choice.traj, choice.idx
    outdir.prepare(args.out_dir, "decoys", args.force)
    names = r.sequence.names
    numbering, note = decoy_numbering(r.residue_map)
    lines = []
    if ref is not None:
        write_single_pdb(os.path.join(args.out_dir, "native.pdb"), [names[i] for i in ref.run_index], ref.xyz,
                         remarks=[f"REFERENCE {ref.source} MATCHED {ref.matched} OF {ref.n_residues} RESIDUES"],
                         residues=numbering.take(ref.run_index))
        lines.append("native.pdb")
    else:
        # skelvin reads the list's first record as the native or, without a cutoff, skips it
        lines.append("NAME  no native: run skelvin without a cutoff")
    columns = COLUMNS[choice.kind]
    table = ["\t".join(("file",) + columns)]
    for n, i in enumerate(idx, start=1):
        name = f"decoy{n:05d}.pdb"
        v = selection.frame_values(r, choice, i)
        write_single_pdb(os.path.join(args.out_dir, name), names, traj.xyz[i],
                         remarks=[" ".join(f"{k}={val}" for k, val in v.items())], residues=numbering)
        lines.append(name)
        table.append("\t".join([name] + [_cell(v[c]) for c in columns]))
    with open(os.path.join(args.out_dir, "list"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(args.out_dir, "decoys.tsv"), "w") as f:
        f.write("\n".join(table) + "\n")
    norm = os.path.join(args.out_dir, "norm.dat")
    if os.path.exists(SHIPPED_NORM):
        shutil.copyfile(SHIPPED_NORM, norm)
    else:
        write_norm(norm)
    print(f"{args.out_dir}: {len(idx)} decoys of {choice.label}, list, norm.dat, decoys.tsv")
    if note:
        print(note)
    print_numbering(numbering)
    if len(idx) < SKELVIN_FEWEST:
        print(f"{len(idx)} decoys: skelvin compares sets of at least {SKELVIN_FEWEST} (ask for more frames)")
    else:
        print(f"pairwise RMSD: cd {args.out_dir} && skelvin . list" +
              (" [CUTOFF in Angstrom to native.pdb]" if ref is not None else " (no native: no cutoff)"))
    return 0
