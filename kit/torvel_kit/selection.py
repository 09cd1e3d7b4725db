"""Choosing frames of a run: in normal mode one slot's trajectory, in template mode the decoys one
template kept (trajsK); then a range of cycles and the N of lowest energy."""

import sys
from dataclasses import dataclass

import numpy as np

from torvel_kit.cli import UsageError


def cycle_range(text):
    """A:B (either end may be left out) -> (a, b) inclusive, None for an open end."""
    if text is None:
        return None
    a, sep, b = text.partition(":")
    if not sep:
        raise UsageError(f"--cycles: expected A:B, found '{text}'")
    try:
        rng = (int(a) if a.strip() else None, int(b) if b.strip() else None)
    except ValueError:
        raise UsageError(f"--cycles: expected integers A:B, found '{text}'") from None
    if None not in rng and rng[0] > rng[1]:
        raise UsageError(f"--cycles: expected A:B with A at most B, found '{text}'")
    return rng


def add_selection_arguments(p, lowest=True, cycles=True):
    p.add_argument("--slot", type=int, default=None, metavar="K",
                   help="normal mode: the replica slot whose trajectory to take (1 = coldest, the default)")
    p.add_argument("--template", type=int, default=None, metavar="K",
                   help="template mode: the template index whose kept decoys to take (trajsK; default: the "
                   "first template of the run)")
    if cycles:
        p.add_argument("--cycles", metavar="A:B", help="only frames of cycles A to B (inclusive; normal mode: "
                       "cycles counted over all runs, as in the frame headers; template mode: the cycle a "
                       "decoy was collected in)")
    if lowest:
        p.add_argument("--lowest", type=int, metavar="N", help="only the N frames of lowest energy, "
                       "lowest first")


@dataclass
class Choice:
    """The frames chosen: of slot K (normal mode) or template K (template mode)."""
    kind: str            # "slot" or "template"
    number: int
    traj: object         # the reader's Trajectory of that slot or template
    idx: np.ndarray      # frame indices into traj, in file order or by rising energy

    @property
    def label(self):
        import os
        return f"{self.kind} {self.number} ({os.path.basename(self.traj.path)})"

    def cycles(self):
        """The cycle of every frame of traj: completed cycles over all runs in normal mode, the
        cycle of collection of a template's decoy."""
        return self.traj.icycle if self.kind == "template" else self.traj.ncycle_real


def _listed(numbers):
    return ", ".join(map(str, numbers)) or "none"


def choose(run, slot=None, template=None, cycles=None, lowest=None, report=None):
    """The frames a selection names (see add_selection_arguments). A slot or template that the run
    did not write, --slot in template mode or --template in normal mode, and a selection that keeps
    no frame are usage errors; asking for more of the lowest frames than there are is said in one
    line (on standard error unless `report` is given)."""
    say = report or (lambda text: print(text, file=sys.stderr))
    if run.template_mode:
        templates = run.templates
        if slot is not None:
            raise UsageError(f"--slot: a template-mode run keeps its decoys per template, not per slot: "
                             f"choose one with --template K (templates of {run.dir}: {_listed(templates)})")
        k = templates[0] if template is None and templates else template
        if k not in templates:
            raise UsageError(f"--template: template {k} has no decoys in {run.dir} (templates: {_listed(templates)})")
        choice = Choice("template", k, run.template_trajectory(k), None)
    else:
        written = run.written_slots
        if template is not None:
            raise UsageError(f"--template: {run.dir} is a normal-mode run, without templates: choose a slot "
                             f"with --slot K (written slots: {_listed(written)})")
        s = 1 if slot is None else slot
        if s not in written:
            raise UsageError(f"--slot: slot {s} has no trajectory in {run.dir} (written slots: {_listed(written)})")
        choice = Choice("slot", s, run.trajectory(s), None)
    traj = choice.traj
    if not len(traj):
        raise UsageError(f"{choice.label} holds no frames")
    idx = np.arange(len(traj))
    rng = cycle_range(cycles) if isinstance(cycles, str) or cycles is None else cycles
    if rng:
        a, b = rng
        c = choice.cycles()
        keep = np.ones(len(traj), dtype=bool)
        if a is not None:
            keep &= c >= a
        if b is not None:
            keep &= c <= b
        idx = idx[keep]
        if not len(idx):
            text = cycles if isinstance(cycles, str) else f"{'' if a is None else a}:{'' if b is None else b}"
            raise UsageError(f"--cycles {text}: no frame of {choice.label} lies in those cycles (its frames "
                             f"are of cycles {int(c.min())}..{int(c.max())})")
    if lowest is not None:
        if lowest < 1:
            raise UsageError(f"--lowest: expected a positive count, found {lowest}")
        if lowest > len(idx):
            within = " in cycles " + str(cycles) if rng else ""
            say(f"--lowest {lowest}: {choice.label} holds {len(idx)} frames{within}; taking all {len(idx)}")
        idx = idx[np.argsort(traj.energy[idx], kind="stable")[:lowest]]
    choice.idx = idx
    return choice


def frame_values(run, choice, i):
    """The values a structure file records for frame i of the chosen trajectory: slot,
    temperature, cycle (over all runs), cycle within the run and energy of a slot's frame; template,
    cycle of collection, energy, RMSD to the run's reference structure and RMSD bin of a
    template's decoy."""
    t = choice.traj
    if choice.kind == "template":
        return {"template": choice.number, "cycle": int(t.icycle[i]), "energy": float(t.energy[i]),
                "rmsd": float(t.rmsd[i]), "bin": int(t.bin[i])}
    return {"slot": choice.number, "temperature": run.temperature(choice.number), "cycle": int(t.ncycle_real[i]),
            "icycle": int(t.icycle[i]), "energy": float(t.energy[i])}


def add_skip_argument(p):
    p.add_argument("--skip-cycles", type=int, default=None, metavar="N", help="leave out the frames of the first "
                   "N cycles, the drift from the start (default: the first half of the run's cycles; 0 in "
                   "template mode, whose kept decoys are a selection, not a series)")


def skip_cycles(run, given=None):
    """The cycles whose frames the fluctuation and the clustering leave out: the number given
    (--skip-cycles), else the first half of the cycles the run's written slots hold (0 in template
    mode)."""
    if given is not None:
        if given < 0:
            raise UsageError(f"--skip-cycles: expected 0 or more cycles, found {given}")
        return given
    if run.template_mode:
        return 0
    cycles = [int(run.trajectory(s).ncycle_real.max()) for s in run.written_slots if len(run.trajectory(s))]
    return max(cycles, default=0) // 2
