"""torvel-kit export: a trajectory, or a selection of its frames, as one multi-model PDB or mmCIF
file with the run's residue names, the input's chain and numbering (residues.tsv; chain A, 1..L
without one), and per model its frame values: slot, temperature, cycle and energy of a slot's frame;
template, cycle of collection, energy, RMSD and bin of a template's decoy."""

import os

from torvel_kit import selection
from torvel_kit.cli import UsageError
from torvel_kit.reader import read_results
from torvel_kit.structure import print_numbering, write_structure

# The structure formats export writes, by the output file's extension.
EXTENSIONS = (".pdb", ".cif", ".mmcif")


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="directory of a torvel run")
    p.add_argument("out", metavar="OUT", help="output file: .pdb, or .cif / .mmcif for mmCIF")
    selection.add_selection_arguments(p)


def run(args):
    ext = os.path.splitext(args.out)[1]
    if ext.lower() not in EXTENSIONS:
        raise UsageError(f"{args.out}: expected a file name ending in .pdb (PDB), .cif or .mmcif (mmCIF), "
                         f"found '{ext or 'no extension'}'")
    r = read_results(args.run_dir)
    choice = selection.choose(r, args.slot, args.template, args.cycles, args.lowest)
    traj, idx = choice.traj, choice.idx
    values = [selection.frame_values(r, choice, i) for i in idx]
    # written beside the target and renamed over it, so that a failed write leaves no half file
    # (and an earlier file of that name whole)
    part = os.path.join(os.path.dirname(args.out) or ".", f".{os.path.basename(args.out)}.part{ext}")
    try:
        write_structure(part, r.sequence.names, traj.xyz[idx], values, title=r.target, residues=r.residue_map)
        os.replace(part, args.out)
    finally:
        if os.path.exists(part):
            os.remove(part)
    print(f"{args.out}: {len(idx)} models of {choice.label}, {r.length} residues")
    print_numbering(r.residue_map)
    return 0
