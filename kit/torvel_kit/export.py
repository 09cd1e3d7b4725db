"""torvel-kit export: a trajectory, or a selection of its frames, as one multi-model PDB or mmCIF
file with the run's residue names, the input's chain and numbering (residues.tsv; chain A, 1..L
without one), and per model the slot, temperature, cycle and energy."""

from torvel_kit import selection
from torvel_kit.reader import Run
from torvel_kit.structure import print_numbering, write_structure


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="directory of a torvel run")
    p.add_argument("out", metavar="OUT", help="output file: .pdb, or .cif for mmCIF")
    selection.add_selection_arguments(p)


def run(args):
    r = Run(args.run_dir)
    idx = selection.select(r, args.slot, args.cycles, args.lowest)
    traj = r.trajectory(args.slot)
    values = [selection.frame_values(r, args.slot, traj, i) for i in idx]
    write_structure(args.out, r.sequence.names, traj.xyz[idx], values, title=r.target, residues=r.residue_map)
    print(f"{args.out}: {len(idx)} models of slot {args.slot}, {r.length} residues")
    print_numbering(r.residue_map)
    return 0
