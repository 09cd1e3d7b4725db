"""torvel-kit decoys: one PDB file per frame, with the list file and norm.dat that skelvin reads,
and decoys.tsv naming each file's slot, cycle and energy."""

import os
import shutil

from torvel_kit import selection
from torvel_kit.norm import write_norm
from torvel_kit.reader import Run
from torvel_kit.structure import decoy_numbering, load_reference, print_numbering, write_single_pdb

# The norm.dat shipped beside skelvin in the repository.
SHIPPED_NORM = os.path.join(os.path.dirname(__file__), "..", "..", "skelvin", "norm.dat")


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="directory of a torvel run")
    p.add_argument("out_dir", metavar="OUT_DIR", help="directory for the decoy set (created)")
    selection.add_selection_arguments(p)
    p.add_argument("--reference", metavar="FILE", help="native structure (PDB/mmCIF, or init.dat): "
                   "written as native.pdb, numbered as the run, first in the list for skelvin's cutoff")


def run(args):
    r = Run(args.run_dir)
    idx = selection.select(r, args.slot, args.cycles, args.lowest)
    ref = load_reference(args.reference, r)
    traj = r.trajectory(args.slot)
    os.makedirs(args.out_dir, exist_ok=True)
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
    table = ["file\tslot\tcycle\ticycle\ttemperature\tenergy"]
    for n, i in enumerate(idx, start=1):
        name = f"decoy{n:05d}.pdb"
        v = selection.frame_values(r, args.slot, traj, i)
        write_single_pdb(os.path.join(args.out_dir, name), names, traj.xyz[i],
                         remarks=[" ".join(f"{k}={val}" for k, val in v.items())], residues=numbering)
        lines.append(name)
        table.append(f"{name}\t{args.slot}\t{v['cycle']}\t{v['icycle']}\t{v['temperature']:g}\t{v['energy']:g}")
    with open(os.path.join(args.out_dir, "list"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(args.out_dir, "decoys.tsv"), "w") as f:
        f.write("\n".join(table) + "\n")
    norm = os.path.join(args.out_dir, "norm.dat")
    if os.path.exists(SHIPPED_NORM):
        shutil.copyfile(SHIPPED_NORM, norm)
    else:
        write_norm(norm)
    print(f"{args.out_dir}: {len(idx)} decoys of slot {args.slot}, list, norm.dat, decoys.tsv")
    if note:
        print(note)
    print_numbering(numbering)
    print(f"pairwise RMSD: cd {args.out_dir} && skelvin . list" +
          (" [CUTOFF in Angstrom to native.pdb]" if ref is not None else " (no native: no cutoff)"))
    return 0
