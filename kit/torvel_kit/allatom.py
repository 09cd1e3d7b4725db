"""torvel-kit allatom: a full-atom model (PDB or mmCIF) from a C-alpha trace, such as a model of
`cluster`, a frame of `export` or any structure file whose residues have C-alpha atoms.

Steps: the backbone N, C, O and the C-beta of every residue are placed from the trace by the model
learned from the repository's structure set (torvel_kit.backbone; a C-beta given in the input is
kept); pdbfixer adds the side chains from its residue templates and the hydrogens; a short energy
minimisation in OpenMM (Amber ff14SB, no solvent, on the Reference platform, so the result depends
on the input alone) with a harmonic restraint holding each C-alpha near its given position removes
clashes and brings bond lengths and angles to the force field's (the placed N, C and O are held
more weakly near the backbone model's positions). Lattice traces, whose C-alpha
atoms are up to about half an Angstrom off protein geometry, are pulled by the force field as far
as the restraint lets them go.

The input's chains, residue numbers (with insertion codes) and residue names are kept; hydrogens
are written with --hydrogens. A chain is cut into pieces where two consecutive C-alpha atoms are
more than BREAK_DISTANCE apart (a missing stretch): each piece gets its own termini, and the
residues of a piece shorter than three residues (too short for a frame) are left out with a note."""

import io
import logging
import math
import os
import random
import sys

import numpy as np

from torvel_kit import backbone
from torvel_kit.reader import RESIDUE_NAMES, RunFileError
from torvel_kit.structure import ExportError, read_structure_file

# Two consecutive C-alpha atoms farther apart than this (Angstrom) belong to different pieces: above
# the longest lattice bond (4.4) and below the span of one missing residue (two 3.8 bonds at the
# narrowest virtual angle, about 5).
BREAK_DISTANCE = 4.6

# Restraint on each C-alpha: harmonic (kJ/mol/nm^2; 100000 is 1000 kJ/mol/A^2, against which the
# force field moves a C-alpha of a crystal trace by about a tenth of an Angstrom) beyond a free
# radius: half the largest deviation of the residue's virtual bonds from the protein virtual bond
# length (the set's mean, in the backbone model), so that a trace whose bonds are too long or too
# short (a lattice trace) can reach protein geometry, and a crystal trace is held where it is.
RESTRAINT = 100000.0
# The placed N, C and O are held near the backbone model's positions beyond the same free radius,
# more weakly (100 kJ/mol/A^2): without it the force field in vacuum turns peptide planes away from
# the crystal's (backbone RMSD 0.29 -> 0.46 A on a held-out chain); stronger, it pulls on the
# C-alpha atoms.
BACKBONE_RESTRAINT = 10000.0
# Minimisation: stop when the largest force component is below TOLERANCE (kJ/mol/nm) or after
# MAX_ITERATIONS.
TOLERANCE = 10.0
MAX_ITERATIONS = 300
NONBONDED_CUTOFF_NM = 1.0
# First stage: soft-sphere repulsion of this height (kJ/mol; far above torsion barriers, so
# interlocked side chains turn apart) within SOFT_CUTOFF_NM, at most SOFT_ITERATIONS steps.
SOFT_REPULSION = 100.0
SOFT_CUTOFF_NM = 0.5
SOFT_ITERATIONS = 100
# The soft stage runs only when two heavy atoms (neither bonded nor 1-3) are closer than this
# (Angstrom): atoms laid into one another, which the full force field cannot separate gently.
OVERLAP_DISTANCE = 1.2

# Heavy atoms closer than this (Angstrom) that are neither bonded nor share a bonded neighbour clash.
CLASH_DISTANCE = 2.2

# Seed of pdbfixer's integrator (it runs no dynamics here, see _no_close_contacts) and of the jitter
# of the hydrogens' starting positions.
FIXER_SEED = 1


class MissingPackage(ImportError):
    """OpenMM or pdbfixer is not installed: an ImportError, so a caller that falls back on a missing
    import (fold: the C-alpha traces) falls back on this too."""


def add_arguments(p):
    p.add_argument("input", metavar="IN", help="PDB or mmCIF file whose residues have C-alpha atoms "
                   "(the first model is read)")
    p.add_argument("out", metavar="OUT", help="output file: .pdb, or .cif for mmCIF")
    p.add_argument("--hydrogens", action="store_true", help="write the hydrogens too")


# ----------------------------------------------------------------------------------------------
# The trace


class TraceResidue:
    __slots__ = ("chain", "num", "icode", "name", "ca", "cb")

    def __init__(self, chain, num, icode, name, ca, cb):
        self.chain, self.num, self.icode, self.name, self.ca, self.cb = chain, num, icode, name, ca, cb

    @property
    def label(self):
        return f"{self.chain}/{self.name} {self.num}{self.icode.strip()}"


def read_trace(path):
    """The residues with a C-alpha atom of the first model, chain by chain in file order; notes
    (strings) on what was left out."""
    st = read_structure_file(path)
    st.remove_alternative_conformations()
    notes = []
    if len(st) > 1:
        notes.append(f"{path}: model 1 of {len(st)} rebuilt")
    chains, skipped = [], 0
    for chain in st[0]:
        residues = []
        for res in chain:
            ca = [a for a in res if a.name == "CA" and a.element.name == "C"] or \
                 [a for a in res if a.name == "CA" and res.name in RESIDUE_NAMES]
            if not ca:
                skipped += 1
                continue
            if res.name not in RESIDUE_NAMES:
                raise RunFileError(path, 0, f"residues of the twenty standard types, found {res.name} "
                                            f"{res.seqid.num}{res.seqid.icode.strip()} in chain {chain.name}")
            cb = [a for a in res if a.name == "CB"]
            residues.append(TraceResidue(chain.name, res.seqid.num, res.seqid.icode, res.name,
                                         np.array(ca[0].pos.tolist()),
                                         np.array(cb[0].pos.tolist()) if cb and res.name != "GLY" else None))
        if residues:
            chains.append((chain.name, residues))
    if not chains:
        raise RunFileError(path, 0, "a chain with C-alpha atoms")
    if skipped:
        notes.append(f"{path}: {skipped} residues without a C-alpha atom (waters, ligands) left out")
    return chains, notes


def pieces(residues):
    """The chain cut where consecutive C-alpha atoms are more than BREAK_DISTANCE apart: (pieces of
    three or more residues, the residues of shorter pieces), since a residue's frame needs two more
    C-alpha atoms of its piece."""
    out = [[residues[0]]]
    for prev, r in zip(residues, residues[1:]):
        if np.linalg.norm(r.ca - prev.ca) > BREAK_DISTANCE:
            out.append([])
        out[-1].append(r)
    return [p for p in out if len(p) >= 3], [r for p in out if len(p) < 3 for r in p]


def place_backbone(piece, model):
    """{atom name: (n, 3)} for N, CA, C, O, CB of one piece; a C-beta given in the input is kept."""
    ca = np.array([r.ca for r in piece])
    atoms = model.place(ca, [r.name for r in piece])
    out = {name: atoms[:, k] for k, name in enumerate(backbone.ATOMS)}
    out["CA"] = ca
    for i, r in enumerate(piece):
        if r.cb is not None:
            out["CB"][i] = r.cb
    return out


# ----------------------------------------------------------------------------------------------
# Side chains, hydrogens and minimisation


def _openmm():
    """The OpenMM and pdbfixer modules, imported quietly (a deprecation note of the old package name
    goes to the root logger), with the CPU platform, when present, set to one thread."""
    root = logging.getLogger()
    level = root.level
    root.setLevel(logging.ERROR)
    try:
        import openmm
        from openmm import app, unit
        import pdbfixer
        import simtk.openmm  # noqa: F401  (pdbfixer's own force field imports it by the old name)
    except ImportError as e:
        raise MissingPackage(f"the all-atom rebuild needs OpenMM and pdbfixer (Debian packages "
                             f"python3-simtk, libopenmm-plugins and python3-pdbfixer; scripts/setup.sh "
                             f"installs them): {e}") from None
    finally:
        root.setLevel(level)
    try:
        openmm.Platform.getPlatformByName("CPU").setPropertyDefaultValue("Threads", "1")
    except Exception:  # OpenMM raises its own exception type when the plugin is absent
        pass
    return openmm, app, unit, pdbfixer


def platform():
    """The CPU platform (one thread) when its plugin is installed, else the Reference platform.
    Either gives the same result for the same input on every run."""
    openmm = _openmm()[0]
    names = [openmm.Platform.getPlatform(i).getName() for i in range(openmm.Platform.getNumPlatforms())]
    return openmm.Platform.getPlatformByName("CPU" if "CPU" in names else "Reference")


def backbone_pdb_text(all_pieces, placed, shift):
    """The placed atoms as PDB text for pdbfixer: one chain per piece (internal names, residues
    numbered from 1 in each), a TER after each; coordinates moved by -shift so they fit the columns."""
    out, serial = [], 0
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    for k, (piece, atoms) in enumerate(zip(all_pieces, placed)):
        cid = letters[k % len(letters)]
        for i, r in enumerate(piece):
            for name in ("N", "CA", "C", "O", "CB"):
                p = atoms[name][i] - shift
                if not np.isfinite(p).all():
                    continue
                serial += 1
                out.append(f"ATOM  {serial % 100000:5d}  {name:3s} {r.name:3s} {cid}{i + 1:4d}    "
                           f"{p[0]:8.3f}{p[1]:8.3f}{p[2]:8.3f}  1.00  0.00           {name[0]}  ")
        out.append("TER")
    out.append("END")
    return "\n".join(out) + "\n"


def _no_close_contacts(context, topology, new_atoms):
    """Stands in for pdbfixer's nearest-contact check, so pdbfixer keeps the side chains of its
    soft-sphere minimisation without its slow dynamics (thousands of steps, most of the time of a
    rebuild): the minimisation with the full force field that follows separates what still
    overlaps."""
    return math.inf


def complete(all_pieces, placed):
    """OpenMM topology and positions (nm, numpy) with side chains and hydrogens, and the shift (A)."""
    openmm, app, unit, pdbfixer = _openmm()
    every_ca = np.concatenate([a["CA"] for a in placed])
    shift = np.round(every_ca.mean(axis=0), 3)
    fixer = pdbfixer.PDBFixer(pdbfile=io.StringIO(backbone_pdb_text(all_pieces, placed, shift)))
    fixer._findNearestDistance = _no_close_contacts
    fixer.missingResidues = {}
    fixer.findMissingAtoms()
    fixer.addMissingAtoms(seed=FIXER_SEED)
    # OpenMM starts each added hydrogen at a position jittered with Python's random module before
    # relaxing it: a fixed seed (the caller's random state restored after) makes the model the same
    # on every run.
    state = random.getstate()
    random.seed(FIXER_SEED)
    try:
        fixer.addMissingHydrogens(7.0)
    finally:
        random.setstate(state)
    pos = np.asarray(fixer.positions.value_in_unit(unit.nanometer))
    return fixer.topology, pos, shift


def free_radius(all_pieces, bond_length):
    """Per residue (Angstrom), the radius within which the restraint leaves its C-alpha free: half
    the largest deviation of its virtual bonds (within its piece) from bond_length."""
    out = []
    for p in all_pieces:
        ca = np.array([r.ca for r in p])
        dev = np.abs(np.linalg.norm(np.diff(ca, axis=0), axis=1) - bond_length)
        w = np.zeros(len(p))
        w[:-1] = dev
        w[1:] = np.maximum(w[1:], dev)
        out.append(w / 2)
    return np.concatenate(out)


def minimise(topology, positions, ca_targets_nm, free_nm):
    """Positions (nm) after minimisation with each C-alpha restrained to its target beyond its free
    radius, and the placed N, C and O held (more weakly, BACKBONE_RESTRAINT) near where the
    backbone model put them, beyond the same radius."""
    openmm, app, unit, _ = _openmm()
    ff = app.ForceField("amber14-all.xml")
    system = ff.createSystem(topology, nonbondedMethod=app.CutoffNonPeriodic,
                             nonbondedCutoff=NONBONDED_CUTOFF_NM * unit.nanometer, constraints=None)
    # the distance is softened by 1e-4 nm so that its derivative exists at the target itself
    hold = openmm.CustomExternalForce("0.5*k*max(0, d - w)^2; d = sqrt((x-x0)^2+(y-y0)^2+(z-z0)^2 + 1e-8)")
    hold.addGlobalParameter("k", RESTRAINT)
    for p in ("x0", "y0", "z0", "w"):
        hold.addPerParticleParameter(p)
    cas = [a.index for a in topology.atoms() if a.name == "CA"]
    for idx, t, w in zip(cas, ca_targets_nm, free_nm):
        hold.addParticle(idx, [float(v) for v in t] + [float(w)])
    system.addForce(hold)
    if BACKBONE_RESTRAINT > 0:
        keep = openmm.CustomExternalForce("0.5*kb*max(0, d - w)^2; d = sqrt((x-x0)^2+(y-y0)^2+(z-z0)^2 + 1e-8)")
        keep.addGlobalParameter("kb", BACKBONE_RESTRAINT)
        for p in ("x0", "y0", "z0", "w"):
            keep.addPerParticleParameter(p)
        for res, w in zip(topology.residues(), free_nm):
            # a piece's last residue ends in a carboxylate (O and OXT), not in a peptide: only its
            # N is held
            held = ("N",) if any(a.name == "OXT" for a in res.atoms()) else ("N", "C", "O")
            for a in res.atoms():
                if a.name in held:
                    keep.addParticle(a.index, [float(v) for v in positions[a.index]] + [float(w)])
        system.addForce(keep)
    if clashes(topology, positions * 10.0, OVERLAP_DISTANCE):
        positions = _minimised(_soft(system, topology), positions, SOFT_ITERATIONS)
    return _minimised(system, positions, MAX_ITERATIONS)


def _minimised(system, positions, iterations):
    openmm = _openmm()[0]
    context = openmm.Context(system, openmm.VerletIntegrator(0.001), platform())
    context.setPositions(positions)
    openmm.LocalEnergyMinimizer.minimize(context, TOLERANCE, iterations)
    return np.asarray(context.getState(getPositions=True).getPositions(asNumpy=True)._value)


def _soft(system, topology):
    """A copy of system whose Lennard-Jones and Coulomb terms are replaced by pdbfixer's soft-sphere
    repulsion c / ((r / 0.2 nm)^4 + 1), finite where atoms overlap: side chains laid through each
    other by the templates pass apart in it before the full force field sees them (which would
    otherwise tear bonds to separate them). Pairs one or two bonds apart are excluded."""
    openmm = _openmm()[0]
    soft = openmm.XmlSerializer.clone(system)
    for k in reversed(range(soft.getNumForces())):
        if isinstance(soft.getForce(k), openmm.NonbondedForce):
            soft.removeForce(k)
    rep = openmm.CustomNonbondedForce("c/((r/0.2)^4+1)")
    rep.addGlobalParameter("c", SOFT_REPULSION)
    rep.setNonbondedMethod(openmm.CustomNonbondedForce.CutoffNonPeriodic)
    rep.setCutoffDistance(SOFT_CUTOFF_NM)
    for _ in range(soft.getNumParticles()):
        rep.addParticle([])
    rep.createExclusionsFromBonds([(a.index, b.index) for a, b in topology.bonds()], 2)
    soft.addForce(rep)
    return soft


def clashes(topology, xyz, within=CLASH_DISTANCE):
    """Heavy-atom pairs closer than within (Angstrom; coordinates in Angstrom) that are neither
    bonded nor bonded to a common atom: list of (atom, atom, distance)."""
    from scipy.spatial import cKDTree
    atoms = list(topology.atoms())
    heavy = np.array([a.element is not None and a.element.symbol != "H" for a in atoms])
    idx = np.flatnonzero(heavy)
    near = {i: set() for i in range(len(atoms))}
    for a, b in topology.bonds():
        near[a.index].add(b.index)
        near[b.index].add(a.index)
    out = []
    for i, j in sorted(cKDTree(xyz[idx]).query_pairs(within)):
        a, b = int(idx[i]), int(idx[j])
        if b in near[a] or near[a] & near[b]:
            continue
        out.append((atoms[a], atoms[b], float(np.linalg.norm(xyz[a] - xyz[b]))))
    return out


# ----------------------------------------------------------------------------------------------
# Output


def _atoms_by_residue(topology, xyz, hydrogens, skip):
    """Per residue of the topology (in order), its atoms as (name, element, xyz), without the atoms
    of skip (indices) and, unless asked for, the hydrogens."""
    out = []
    for res in topology.residues():
        out.append([(a.name, a.element.symbol, xyz[a.index]) for a in res.atoms()
                    if a.index not in skip and (hydrogens or a.element.symbol != "H")])
    return out


def build_structure(chains, residue_atoms, title):
    """A gemmi structure: the input's chains, residue numbers and names, with the new atoms."""
    import gemmi
    st = gemmi.Structure()
    st.name = title
    model = gemmi.Model("1")
    k = 0
    for name, residues in chains:
        ch = gemmi.Chain(name)
        for r in residues:
            gr = gemmi.Residue()
            gr.name = r.name
            gr.seqid = gemmi.SeqId(r.num, r.icode)
            gr.entity_type = gemmi.EntityType.Polymer
            gr.het_flag = "A"
            for aname, element, p in residue_atoms[k]:
                ga = gemmi.Atom()
                ga.name = aname
                ga.element = gemmi.Element(element)
                ga.pos = gemmi.Position(*(float(round(v, 3)) for v in p))
                ga.occ = 1.0
                ga.b_iso = 0.0
                gr.add_atom(ga)
            ch.add_residue(gr)
            k += 1
        model.add_chain(ch)
    st.add_model(model)
    st.setup_entities()
    st.assign_label_seq_id()
    return st


def write_structure(st, path):
    """PDB or mmCIF by the extension, through a temporary file renamed into place."""
    cif = str(path).lower().endswith((".cif", ".mmcif"))
    if not cif:
        for ch in st[0]:
            if len(ch.name) > 2:
                raise ExportError(f"{path}: chain name {ch.name} does not fit a PDB file; write mmCIF instead")
            for res in ch:
                if not -999 <= res.seqid.num <= 9999:
                    raise ExportError(f"{path}: residue number {res.seqid.num} does not fit a PDB file; "
                                      "write mmCIF instead")
                for a in res:
                    if any(len(f"{v:8.3f}") > 8 for v in (a.pos.x, a.pos.y, a.pos.z)):
                        raise ExportError(f"{path}: coordinates do not fit the columns of a PDB file; "
                                          "write mmCIF instead")
    directory = os.path.dirname(os.path.abspath(path))
    tmp = os.path.join(directory, f".{os.path.basename(path)}.{os.getpid()}.tmp")
    try:
        if cif:
            st.make_mmcif_document().write_file(tmp)
        else:
            st.write_pdb(tmp)
            # gemmi writes a CRYST1 record of a 1 A cell for a structure without one; some readers
            # take it for a real cell, so it is left out
            with open(tmp) as f:
                lines = [ln for ln in f if not ln.startswith("CRYST1    1.000    1.000    1.000")]
            with open(tmp, "w") as f:
                f.writelines(lines)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


# ----------------------------------------------------------------------------------------------
# The whole rebuild


class Result:
    """What a rebuild produced: the gemmi structure written, the OpenMM topology, positions in
    Angstrom (input frame), the input C-alpha coordinates, remaining clashes and notes."""

    def __init__(self, structure, topology, xyz, ca_input, clash_list, notes):
        self.structure, self.topology, self.xyz = structure, topology, xyz
        self.ca_input, self.clashes, self.notes = ca_input, clash_list, notes

    @property
    def ca_shift(self):
        """Largest distance (Angstrom) of a C-alpha from its input position."""
        cas = [a.index for a in self.topology.atoms() if a.name == "CA"]
        return float(np.linalg.norm(self.xyz[cas] - self.ca_input, axis=1).max())


def rebuild(path, hydrogens=False, model=None):
    """The all-atom model of the trace in path (nothing written)."""
    chains, notes = read_trace(path)
    model = model or backbone.BackboneModel.load()
    all_pieces, dropped = [], []
    for _, residues in chains:
        kept, short = pieces(residues)
        all_pieces += kept
        dropped += short
    if not all_pieces:
        raise RunFileError(path, 0, f"a piece of at least three residues with C-alpha atoms at most "
                                    f"{BREAK_DISTANCE} A apart")
    if dropped:
        gone = {id(r) for r in dropped}
        chains = [(name, [r for r in residues if id(r) not in gone]) for name, residues in chains]
        chains = [(name, residues) for name, residues in chains if residues]
        notes.append(f"{path}: left out, in pieces of fewer than three residues between gaps: " +
                     ", ".join(r.label for r in dropped))
    placed = [place_backbone(p, model) for p in all_pieces]
    topology, pos_nm, shift = complete(all_pieces, placed)
    ca_input = np.concatenate([a["CA"] for a in placed])
    free = free_radius(all_pieces, model.meta["ca_bond"])
    pos_nm = minimise(topology, pos_nm, (ca_input - shift) / 10.0, free / 10.0)
    xyz = pos_nm * 10.0 + shift
    skip = inner_terminal_oxygens(topology, all_pieces, chains)
    residue_atoms = _atoms_by_residue(topology, xyz, hydrogens, skip)
    title = os.path.splitext(os.path.basename(str(path)))[0]
    st = build_structure(chains, residue_atoms, title)
    return Result(st, topology, xyz, ca_input, clashes(topology, xyz), notes)


def inner_terminal_oxygens(topology, all_pieces, chains):
    """Indices of the OXT atoms closing a piece that ends at a gap inside a chain: they are not
    written (the chain goes on after the gap), but stay in the topology for the clash check."""
    last_of_chain = {id(res[-1]) for _, res in chains}
    residues = list(topology.residues())
    out, k = set(), -1
    for p in all_pieces:
        k += len(p)
        if id(p[-1]) not in last_of_chain:
            out |= {a.index for a in residues[k].atoms() if a.name == "OXT"}
    return out


def run(args):
    try:
        result = rebuild(args.input, hydrogens=args.hydrogens)
    except MissingPackage as e:
        print(f"torvel-kit allatom: {e}", file=sys.stderr)
        return 1
    write_structure(result.structure, args.out)
    for n in result.notes:
        print(n, file=sys.stderr)
    n_res = sum(len(ch) for ch in result.structure[0])
    n_atoms = sum(len(r) for ch in result.structure[0] for r in ch)
    print(f"{args.out}: {n_res} residues, {n_atoms} atoms; largest C-alpha shift "
          f"{result.ca_shift:.2f} A; {len(result.clashes)} heavy-atom pairs closer than {CLASH_DISTANCE} A")
    return 0
